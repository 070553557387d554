# Compiler flags shared by every target of the project.

# Geometry must round every float operation on its own: no fused multiply-add, no fast-math.
# -fno-math-errno only lets sqrt compile to the correctly rounded instruction without an errno
# branch; it changes no result.
function(utilspolygon_exact_float target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -ffp-contract=off -fno-math-errno)
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /fp:precise)
    endif()
endfunction()

function(utilspolygon_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
        if(UTILSPOLYGON_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    endif()
endfunction()

# The library itself also keeps implicit conversions and shadowing out.
function(utilspolygon_strict_warnings target)
    utilspolygon_warnings(${target})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion)
    endif()
endfunction()
