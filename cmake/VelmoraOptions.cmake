# Shared compile settings for every target of ours.
add_library(velmora_build_options INTERFACE)
target_compile_features(velmora_build_options INTERFACE cxx_std_20)
target_compile_options(velmora_build_options INTERFACE -Wall -Wextra)
target_include_directories(velmora_build_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(velmora_build_options INTERFACE
    QT_NO_KEYWORDS
    VELMORA_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
    $<$<BOOL:${VELMORA_PACKAGED}>:VELMORA_PACKAGED=1>)

# Standard library and JSON headers every library uses; Qt ones only where Qt is linked.
function(velmora_precompile target)
    target_precompile_headers(${target} PRIVATE
        <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
        <stdexcept> <string> <string_view> <vector> <nlohmann/json.hpp>)
endfunction()

function(velmora_precompile_qt target)
    target_precompile_headers(${target} PRIVATE
        <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
        <stdexcept> <string> <string_view> <vector> <nlohmann/json.hpp>
        <QObject> <QString> <QTimeZone>)
endfunction()
