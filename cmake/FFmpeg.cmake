# FFmpeg for the playback engine, as one interface target: velnor_ffmpeg (avformat, avcodec, swresample,
# avutil). Link it with target_link_libraries(<target> PRIVATE velnor_ffmpeg).
#   VELNOR_FFMPEG=bundled  (default) a lean static build made by scripts/build-ffmpeg.sh at configure time,
#                          from Debian's source of the installed version: a few MB instead of the ~25 MB
#                          of shared libraries Debian's FFmpeg maps (docs/ffmpeg-lean.md)
#   VELNOR_FFMPEG=system   Debian's shared libraries (libavformat-dev and friends)
set(VELNOR_FFMPEG bundled CACHE STRING "FFmpeg the player links: bundled (lean static build) or system")
set_property(CACHE VELNOR_FFMPEG PROPERTY STRINGS bundled system)

set(_velnor_ff_modules libavformat libavcodec libswresample libavutil)
add_library(velnor_ffmpeg INTERFACE)

if(VELNOR_FFMPEG STREQUAL "system")
  pkg_check_modules(VELNOR_SYSTEM_FFMPEG REQUIRED IMPORTED_TARGET ${_velnor_ff_modules})
  target_link_libraries(velnor_ffmpeg INTERFACE PkgConfig::VELNOR_SYSTEM_FFMPEG)
elseif(VELNOR_FFMPEG STREQUAL "bundled")
  set(_velnor_ff_script ${CMAKE_SOURCE_DIR}/scripts/build-ffmpeg.sh)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_velnor_ff_script})
  message(STATUS "Lean FFmpeg: scripts/build-ffmpeg.sh (a minute or two the first time, then nothing)")
  execute_process(COMMAND ${_velnor_ff_script} ${CMAKE_BINARY_DIR} RESULT_VARIABLE _velnor_ff_result)
  if(NOT _velnor_ff_result EQUAL 0)
    message(FATAL_ERROR "Building the lean FFmpeg failed (scripts/build-ffmpeg.sh ${CMAKE_BINARY_DIR}: "
      "${_velnor_ff_result}); see its output above. -DVELNOR_FFMPEG=system links Debian's FFmpeg instead.")
  endif()
  set(_velnor_ff_prefix ${CMAKE_BINARY_DIR}/ffmpeg-lean/prefix)

  # The system libraries the static archives need come from the .pc files the build wrote.
  set(_velnor_ff_pcpath "${_velnor_ff_prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_velnor_ff_pcpath}
      ${PKG_CONFIG_EXECUTABLE} --static --libs ${_velnor_ff_modules}
    OUTPUT_VARIABLE _velnor_ff_libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _velnor_ff_result)
  if(NOT _velnor_ff_result EQUAL 0)
    message(FATAL_ERROR "pkg-config could not read the lean FFmpeg's .pc files in ${_velnor_ff_prefix}/lib/pkgconfig")
  endif()
  separate_arguments(_velnor_ff_libs UNIX_COMMAND "${_velnor_ff_libs}")

  # The archives by full path, in dependency order, so a system libavformat.so can never stand in for them;
  # then each system library once, in the order pkg-config gave.
  set(_velnor_ff_link)
  foreach(lib avformat avcodec swresample avutil)
    list(APPEND _velnor_ff_link ${_velnor_ff_prefix}/lib/lib${lib}.a)
  endforeach()
  set(_velnor_ff_system)
  foreach(item IN LISTS _velnor_ff_libs)
    if(item MATCHES "^-l(.+)$")
      set(_velnor_ff_lib ${CMAKE_MATCH_1})
      if(NOT _velnor_ff_lib MATCHES "^(avformat|avcodec|swresample|avutil)$")
        list(APPEND _velnor_ff_system ${_velnor_ff_lib})
      endif()
    elseif(item STREQUAL "-pthread")
      list(APPEND _velnor_ff_system Threads::Threads)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _velnor_ff_system)
  target_link_libraries(velnor_ffmpeg INTERFACE ${_velnor_ff_link} ${_velnor_ff_system})
  target_include_directories(velnor_ffmpeg SYSTEM INTERFACE ${_velnor_ff_prefix}/include)
  # Without this the linker exports every av_* symbol a shared library on the link line refers to, and a
  # library linked against Debian's FFmpeg would then bind to the lean copies instead of its own.
  target_link_options(velnor_ffmpeg INTERFACE
    "LINKER:--exclude-libs,libavformat.a:libavcodec.a:libswresample.a:libavutil.a")
  message(STATUS "Lean FFmpeg: ${_velnor_ff_prefix} (system libraries: ${_velnor_ff_system})")
  # The package's copyright names the exact Debian source version linked in.
  file(READ ${_velnor_ff_prefix}/.stamp _velnor_ff_stamp)
  if(_velnor_ff_stamp MATCHES "^debian-version=([^ \n]+) src=debian")
    set(VELNOR_FFMPEG_EMBEDDED_VERSION ${CMAKE_MATCH_1})
  else()
    set(VELNOR_FFMPEG_EMBEDDED_VERSION "")
  endif()
  set(VELNOR_FFMPEG_CONFIGURE_LINE ${_velnor_ff_prefix}/configure-line.txt)
else()
  message(FATAL_ERROR "VELNOR_FFMPEG must be bundled or system, not '${VELNOR_FFMPEG}'")
endif()
