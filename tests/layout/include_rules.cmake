cmake_minimum_required(VERSION 3.25)
# Fails when a source directory includes one of ours that it must not: each
# directory knows only those below it. Run as
#   cmake -DSRC=<src dir> -P include_rules.cmake

#
# The floors, top to bottom:
#   app, cli   windows and tovik-cli: accounts, mailbox, pop3, mime, jconv,
#              platform
#   accounts   settings, seen ids, checks, the retrieval run: pop3, mailbox,
#              platform
#   pop3       the protocol and the saved files: mime, platform (never jconv:
#              every header, parameter and charset goes through mime)
#   mailbox    the Maildir of an account and its delivered ids: mime, jconv,
#              platform (pop3 may use it to deliver)
#   mime       the message layer: jconv, platform
#   jconv      Japanese charset tables: of platform only the component base,
#              the one iconv wrapper and the one UTF-8 validator
#   platform   nothing of ours

set(allowed_app accounts mailbox pop3 mime jconv platform)
set(allowed_cli accounts mailbox pop3 mime jconv platform)
set(allowed_accounts pop3 mailbox platform)
set(allowed_pop3 mailbox mime platform)
set(allowed_mailbox mime jconv platform)
set(allowed_mime jconv platform)
set(allowed_jconv platform)
set(allowed_platform "")
set(only_jconv_platform "platform/component.h" "platform/iconv_converter.h" "platform/utf8.h")

set(ours app cli accounts pop3 mailbox mime jconv platform)
set(broken "")
foreach(dir IN LISTS ours)
  file(GLOB_RECURSE files "${SRC}/${dir}/*.cpp" "${SRC}/${dir}/*.h")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX REPLACE "/.*" "" target "${header}")
      if(target STREQUAL dir OR NOT target IN_LIST ours)
        continue()
      endif()
      if(NOT target IN_LIST allowed_${dir})
        list(APPEND broken "${file}: ${dir} must not include ${header}")
      elseif(dir STREQUAL "jconv" AND NOT header IN_LIST only_jconv_platform)
        list(APPEND broken "${file}: jconv uses only ${only_jconv_platform} of the platform layer, not ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  list(JOIN broken "\n" text)
  message(FATAL_ERROR "Includes across the layers:\n${text}")
endif()
message(STATUS "include rules hold")
