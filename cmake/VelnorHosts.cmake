# The network hosts the program has built in. They are build settings, not code: each is a cache
# variable a packager may set on the cmake command line, checked here at configure time and
# compiled into a generated header. The program reads nothing at run time.
#
# A host configuration is one full set of these values. The released program is built from the
# cache variables; test programs are further configurations of the same settings with local values.

# Every setting, in the order they are printed. Rows 1, 2 and 6 of the station table name their
# hosts by numeric IPv4 address; the others take a host name or an IPv4 address.
set(VELNOR_HOST_SETTINGS
  PROBE_HOST HOME_PAGE_HOST DIRECTORY_HOST
  STATION1_HOST STATION2_HOST STATION3_5_HOST STATION6_HOST STATION7_9_HOST STATION10_HOST)
set(VELNOR_NUMERIC_HOST_SETTINGS STATION1_HOST STATION2_HOST STATION6_HOST)

# velnor_host_error(<out var> <value> <numeric>): sets <out var> to why <value> is not a usable
# "host[:port]" (empty when it is). With <numeric> true the host must be an IPv4 address.
function(velnor_host_error out value numeric)
  set(why "")
  set(host "${value}")
  if(value MATCHES "^([^:]*):(.*)$")
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_2}")
    if(NOT port MATCHES "^[0-9]+$" OR port MATCHES "^0" OR port GREATER 65535)
      set(why "the port \"${port}\" is not a number from 1 to 65535")
    endif()
  endif()
  if(why)
  elseif(host STREQUAL "")
    set(why "the host is empty")
  elseif(host MATCHES "^[0-9.]+$")
    # All digits and dots: only a dotted quad can mean anything, so nothing else is a host name.
    if(host MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
      foreach(part IN LISTS parts)
        if(part GREATER 255 OR part MATCHES "^0[0-9]")
          set(why "\"${host}\" is not an IPv4 address")
        endif()
      endforeach()
    else()
      set(why "\"${host}\" is not an IPv4 address")
    endif()
  elseif(numeric)
    set(why "\"${host}\" is not a numeric IPv4 address, which this station must have")
  else()
    string(LENGTH "${host}" length)
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(length GREATER 253 OR NOT host MATCHES "^${label}(\\.${label})*\\.?$")
      set(why "\"${host}\" is neither a host name nor an IPv4 address")
    else()
      string(REPLACE "." ";" labels "${host}")
      foreach(l IN LISTS labels)
        string(LENGTH "${l}" n)
        if(n GREATER 63)
          set(why "\"${host}\" has a name part longer than 63 characters")
        endif()
      endforeach()
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# velnor_check_hosts(<configuration> SETTING value ...): stops the configure with one message per
# bad value. Every setting must be given.
function(velnor_check_hosts config)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${VELNOR_HOST_SETTINGS}" "")
  set(errors "")
  foreach(s IN LISTS VELNOR_HOST_SETTINGS)
    set(numeric OFF)
    if(s IN_LIST VELNOR_NUMERIC_HOST_SETTINGS)
      set(numeric ON)
    endif()
    velnor_host_error(why "${arg_${s}}" ${numeric})
    if(why)
      string(APPEND errors "\n  VELNOR_${s}=\"${arg_${s}}\": ${why}")
    endif()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Bad host setting in the '${config}' host configuration "
      "(a host name or IPv4 address, optionally :port; rows 1, 2 and 6 numeric IPv4):${errors}")
  endif()
endfunction()

# velnor_host_configuration(<configuration> SETTING value ...): checks the values, prints them and
# generates <build>/hosts/<configuration>/velnor/HostSettings.h; the interface library
# velnor_host_settings_<configuration> puts that header on the include path of what links it.
function(velnor_host_configuration config)
  velnor_check_hosts(${ARGV})
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${VELNOR_HOST_SETTINGS}" "")
  set(summary "")
  foreach(s IN LISTS VELNOR_HOST_SETTINGS)
    set(VELNOR_${s} "${arg_${s}}")
    string(APPEND summary "\n     VELNOR_${s} = ${arg_${s}}")
  endforeach()
  # The Host header of the probe carries the host name alone.
  string(REGEX REPLACE ":.*$" "" VELNOR_PROBE_HOST_NAME "${VELNOR_PROBE_HOST}")
  message(STATUS "Hosts of the '${config}' build:${summary}")
  set(dir ${CMAKE_BINARY_DIR}/hosts/${config})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HostSettings.h.in ${dir}/velnor/HostSettings.h @ONLY)
  add_library(velnor_host_settings_${config} INTERFACE)
  target_include_directories(velnor_host_settings_${config} INTERFACE ${dir})
endfunction()

# The released program's hosts, for the real world. The probe host answers a plain-HTTP GET of "/"
# with 204 and no Location. The station hosts name a station relay (deploy/relay/): a packager who
# runs one sets them to it. Script mode (cmake -P, the tests of these checks) has no cache.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VELNOR_PROBE_HOST "connectivity-check.ubuntu.com" CACHE STRING
    "Start-up probe host: answers a plain-HTTP GET / with a 2xx and no Location")
  set(VELNOR_HOME_PAGE_HOST "www.velnor.net" CACHE STRING "Host of the home page the face links to")
  set(VELNOR_DIRECTORY_HOST "all.api.radio-browser.info" CACHE STRING
    "DNS name of the open station directory: every address it has is one of the directory's servers, each reverse-resolving to its own name (https, port 443 unless given)")
  set(VELNOR_STATION1_HOST "203.0.113.17" CACHE STRING "Stream host of station row 1 (numeric IPv4)")
  set(VELNOR_STATION2_HOST "203.0.113.42" CACHE STRING "Stream host of station row 2 (numeric IPv4)")
  set(VELNOR_STATION3_5_HOST "mms.qqradio.velnor.net" CACHE STRING "Stream host shared by station rows 3 to 5")
  set(VELNOR_STATION6_HOST "203.0.113.61" CACHE STRING "Stream host of station row 6 (numeric IPv4)")
  set(VELNOR_STATION7_9_HOST "mms.cri.velnor.net" CACHE STRING "Stream host shared by station rows 7 to 9")
  set(VELNOR_STATION10_HOST "live.velnor.net" CACHE STRING
    "Stream host of station row 10, the default station the player starts with")
endif()

# velnor_release_hosts(<out var>): the SETTING value ... list of the cache variables. Warns of
# addresses from the ranges reserved for documentation, which no network routes.
function(velnor_release_hosts out)
  set(args "")
  set(unrouted "")
  foreach(s IN LISTS VELNOR_HOST_SETTINGS)
    list(APPEND args ${s} "${VELNOR_${s}}")
    if(VELNOR_${s} MATCHES "^(192\\.0\\.2|198\\.51\\.100|203\\.0\\.113)\\.")
      string(APPEND unrouted " VELNOR_${s}")
    endif()
  endforeach()
  if(unrouted)
    message(WARNING "These stream hosts are documentation addresses that no network routes, so their "
      "stations cannot play:${unrouted}. Set them to your station relay's IPv4 address (see README).")
  endif()
  set(${out} "${args}" PARENT_SCOPE)
endfunction()
