# Strict warnings for our own targets; errors only with KVT_WERROR (which
# test.sh turns on), so that a user's build with another compiler or build
# type does not fail on a warning new to it.
function(kvt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wformat-security
    -Wimplicit-fallthrough -Wcast-align -Wundef)
  if(KVT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
