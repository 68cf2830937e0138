# Shared compile settings for every target of ours.
add_library(velmora_build_options INTERFACE)
target_compile_features(velmora_build_options INTERFACE cxx_std_20)
target_compile_options(velmora_build_options INTERFACE -Wall -Wextra)
# A warning in our code fails the build, so a new one is mended where it appears rather than read past. Third-party
# headers (Qt, OpenCV, GoogleTest, the system's) come in as system headers, so only our code is held to it. The
# sanitizer builds (scripts/test --sanitize, --tsan) compile instrumented at -O1, where GCC's flow analysis reports
# uninitialised reads inside the standard library that are not there (std::regex's compiled states); they still
# print every warning, but only the plain build, which CI runs first, fails on one.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(velmora_werror_default OFF)
else()
    set(velmora_werror_default ON)
endif()
option(VELMORA_WERROR "Treat compiler warnings in our targets as errors" ${velmora_werror_default})
if(VELMORA_WERROR)
    target_compile_options(velmora_build_options INTERFACE -Werror)
endif()
# Paths the compiler writes into objects (std::source_location, __FILE__, debug information) name the tree, not the
# checkout: source files as "src/...", the build folder (wherever it lies) as "build", so the log shows tree-relative
# paths and two checkouts at different paths build the same program.
target_compile_options(velmora_build_options INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
target_include_directories(velmora_build_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(velmora_build_options INTERFACE
    QT_NO_KEYWORDS
    $<$<BOOL:${VELMORA_PACKAGED}>:VELMORA_PACKAGED=1>)

# Precompiled headers speed up a single cold build; several checkouts sharing one ccache turn them off, because a
# header compiled in one build folder never matches another's.
option(VELMORA_PCH "Use precompiled headers" ON)

# Standard library and JSON headers every library uses; Qt ones only where Qt is linked.
function(velmora_precompile target)
    if(NOT VELMORA_PCH)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
        <stdexcept> <string> <string_view> <vector> <nlohmann/json.hpp>)
endfunction()

function(velmora_precompile_qt target)
    if(NOT VELMORA_PCH)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
        <stdexcept> <string> <string_view> <vector> <nlohmann/json.hpp>
        <QObject> <QString> <QTimeZone>)
endfunction()
