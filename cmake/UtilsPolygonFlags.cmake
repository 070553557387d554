# Compiler flags shared by every target of the project.

# Geometry must round every float operation on its own: no fused multiply-add, no fast-math.
# -fno-math-errno only lets sqrt compile to the correctly rounded instruction without an errno
# branch; it changes no result.
# The same rule for every target of the project (tests, references, tools, bindings), so that no
# target can miss it: AArch64 compilers fuse by default. The function below adds it to the
# targets that export it to their users' builds.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffp-contract=off)
endif()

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
