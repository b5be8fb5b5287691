# Precompiled headers: the outside headers that nearly every source includes, parsed once a
# build instead of once a file. A library sees only what it may include anyway (Qt Core and the
# standard library everywhere, Widgets only in the layers that link them); every project header
# is still included by name.
#
# A build without them (to see that each file names what it uses):
#   cmake -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON ...

set(YENDAR_PCH_CORE
  <algorithm> <array> <chrono> <functional> <memory> <mutex> <optional> <utility> <variant> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>)

set(YENDAR_PCH_WIDGETS ${YENDAR_PCH_CORE}
  <QImage> <QPainter> <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout>)

# The tests' and the gallery's: GoogleTest, and Qt as far as the fixtures link it.
set(YENDAR_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> ${YENDAR_PCH_CORE}
  <QCoreApplication> <QElapsedTimer> <QImage> <QProcess> <QTemporaryDir> <QThread>)

# ccache takes a compile that uses a precompiled header only when told that the header's time
# stamps and the compiler's own macros may be left out of what it compares.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# The layers' libraries share the Core header of yendar_core, the first layer: GCC takes a
# header only where every macro it was made with is defined alike, and yendar_core defines the
# fewest (each layer adds those of the Qt modules it links). The Widgets layers each make their
# own, as neither defines all the other's Qt macros.
function(yendar_precompile_layers)
  set(widgets yendar_ui yendar_main)
  set(core_owner)
  foreach(folder IN LISTS YENDAR_LAYERS)
    set(library ${YENDAR_LAYER_LIBRARY_${folder}})
    if(library IN_LIST widgets)
      target_precompile_headers(${library} PRIVATE ${YENDAR_PCH_WIDGETS})
    elseif(NOT core_owner)
      target_precompile_headers(${library} PRIVATE ${YENDAR_PCH_CORE})
      set(core_owner ${library})
    else()
      target_precompile_headers(${library} REUSE_FROM ${core_owner})
    endif()
    # The generated Wayland protocol code is C.
    get_target_property(sources ${library} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(sources)
      set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
