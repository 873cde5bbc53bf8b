cmake_minimum_required(VERSION 3.25)
# The configure-time checks of the built-in hosts. Run as:
#   cmake -DSOURCE_DIR=<tree> [-DSCRATCH_DIR=<empty dir to configure in>] -P this file
# A table of values each checked alone; a whole configuration with bad values through a child
# cmake, which must stop with a message naming every bad setting; with SCRATCH_DIR, the real tree
# configured with a bad value, which must stop before it looks for anything else.
include(${SOURCE_DIR}/cmake/VelnorHosts.cmake)

set(failures "")

# value | numeric (rows 1, 2, 6) | expected: ok or bad
set(cases
  "connectivity-check.ubuntu.com|OFF|ok"
  "live.velnor.net:8000|OFF|ok"
  "localhost|OFF|ok"
  "a-b.c9.example.|OFF|ok"
  "127.0.0.1:18081|ON|ok"
  "203.0.113.17|ON|ok"
  "255.255.255.255:65535|ON|ok"
  "not-an-ip|ON|bad"
  "live.velnor.net|ON|bad"
  "1.2.3|ON|bad"
  "1.2.3.256|OFF|bad"
  "1.2.3.4.5|OFF|bad"
  "01.2.3.4|ON|bad"
  "|OFF|bad"
  ":80|OFF|bad"
  "host:|OFF|bad"
  "host:0|OFF|bad"
  "host:65536|OFF|bad"
  "host:80x|OFF|bad"
  "host:80:81|OFF|bad"
  "http://host|OFF|bad"
  "host/path|OFF|bad"
  "-host.net|OFF|bad"
  "host-.net|OFF|bad"
  "ho_st.net|OFF|bad"
  "two..dots|OFF|bad"
  "host name|OFF|bad"
  "[::1]:80|OFF|bad")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 value)
  list(GET c 1 numeric)
  list(GET c 2 expected)
  velnor_host_error(why "${value}" ${numeric})
  if(why)
    set(got bad)
  else()
    set(got ok)
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND failures "\n  \"${value}\" (numeric ${numeric}): expected ${expected}, got ${got} ${why}")
  endif()
endforeach()

# A name part of 64 characters is one too many; 63 is fine.
string(REPEAT "a" 63 part)
velnor_host_error(why "${part}.net" OFF)
if(why)
  string(APPEND failures "\n  a 63-character name part was refused: ${why}")
endif()
velnor_host_error(why "${part}a.net" OFF)
if(NOT why)
  string(APPEND failures "\n  a 64-character name part was taken")
endif()

# A whole configuration: the child stops, and its message names each bad setting and no good one.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/host-settings-child.cmake "
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/VelnorHosts.cmake)
velnor_check_hosts(test PROBE_HOST probe.example HOME_PAGE_HOST www.example DIRECTORY_HOST all.api.example
  STATION1_HOST not-an-ip STATION2_HOST 10.0.0.2 STATION3_5_HOST qq.example STATION6_HOST 10.0.0.6:8000
  STATION7_9_HOST cri.example:99999 STATION10_HOST live.example)
message(STATUS \"checks passed\")
")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/host-settings-child.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  string(APPEND failures "\n  a configuration with bad values passed the checks")
endif()
foreach(expected "VELNOR_STATION1_HOST=\"not-an-ip\"" "VELNOR_STATION7_9_HOST=\"cri.example:99999\"")
  string(FIND "${err}" "${expected}" at)
  if(at LESS 0)
    string(APPEND failures "\n  the message does not name ${expected}:\n${err}")
  endif()
endforeach()
foreach(good VELNOR_STATION2_HOST VELNOR_STATION6_HOST VELNOR_PROBE_HOST)
  string(FIND "${err}" "${good}" at)
  if(at GREATER_EQUAL 0)
    string(APPEND failures "\n  the message blames the good setting ${good}:\n${err}")
  endif()
endforeach()

if(SCRATCH_DIR)
  file(REMOVE_RECURSE ${SCRATCH_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH_DIR} -DVELNOR_STATION1_HOST=not-an-ip
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "VELNOR_STATION1_HOST=\"not-an-ip\": \"not-an-ip\" is not a numeric IPv4 address" at)
  if(rc EQUAL 0 OR at LESS 0)
    string(APPEND failures "\n  configuring the tree with a bad row-1 host: exit ${rc}\n${out}\n${err}")
  endif()
  file(REMOVE_RECURSE ${SCRATCH_DIR})
endif()

if(failures)
  message(FATAL_ERROR "Host checks:${failures}")
endif()
message(STATUS "host checks: all cases as expected")
