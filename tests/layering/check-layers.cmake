# The layering of the code, checked on every include line (cmake -DSOURCE_DIR=... -P this file):
# - platform/ stands below the system: it never includes app/ or printer/;
# - app/data stands below the subsystems: it never includes their folders;
# - stores and engines are plain code: outside the screens they never include platform/widgets
#   or a screen. Screens are the files named *screen.h / *screen.cpp, the program's entry
#   (app/main.cpp) and the data module (app/data/dm.*), which holds the shared theme and runs
#   the start-up that shows its errors.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(problems "")

function(check_includes files pattern why)
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${pattern}")
    foreach(line ${lines})
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
      list(APPEND problems "${name}: ${line} (${why})")
    endforeach()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE platform_files "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp")
check_includes("${platform_files}" "(app|printer)/" "platform never includes the system")

file(GLOB_RECURSE data_files "${SOURCE_DIR}/app/data/*.h" "${SOURCE_DIR}/app/data/*.cpp")
check_includes("${data_files}" "app/(users|till|stock|debtors|reports)/" "the data module stands below the subsystems")

file(GLOB_RECURSE app_files "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
set(store_files "")
foreach(file ${app_files})
  if(NOT file MATCHES "screen\\.(h|cpp)$" AND NOT file MATCHES "/app/main\\.cpp$" AND NOT file MATCHES "/app/data/dm\\.(h|cpp)$")
    list(APPEND store_files "${file}")
  endif()
endforeach()
check_includes("${store_files}" "platform/widgets/" "stores and engines never include the screen kit")
check_includes("${store_files}" "app/[a-z]+/[a-z]*screen\\.h" "stores and engines never include a screen")

list(LENGTH platform_files platform_count)
list(LENGTH store_files store_count)
if(platform_count EQUAL 0 OR store_count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Includes that cross the layering:\n${text}")
endif()
message(STATUS "layering holds: ${platform_count} platform files, ${store_count} store and engine files")
