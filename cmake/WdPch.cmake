# Precompiled headers: the Qt, standard and test-framework headers are parsed
# once per group of targets that share compile flags, not once per source.
# Eight groups, each compiled by a small donor target and reused (REUSE_FROM)
# by every other target of the group:
#   wd_pch_core          libraries and programs without widgets
#   wd_pch_widgets       libraries and programs that link Qt6::Widgets
#   wd_pch_test_core     test programs on wd_test_support_core
#   wd_pch_test_core_gui the same that link QtGui (not QtWidgets) through our libraries
#   wd_pch_test_gui      test programs on wd_test_support, or that link QtWidgets
#   wd_pch_test_*_net    the same kinds of test that also link QtNetwork
# GCC refuses a precompiled header when a macro is defined differently than
# when it was made, or was defined then, used by the header and is not now
# (with -Winvalid-pch and WD_WERROR the build then fails); a macro only the
# member defines is accepted unless the header tests it. So each donor links
# only what every member of its group links (its Qt modules' QT_*_LIB
# macros), QtTest's per-folder QT_TESTCASE_* paths are undefined in the test
# groups (no test uses QFINDTESTDATA), and the WD_* paths are left to the
# members. QtTest's header tests QT_NETWORK_LIB, hence the _net test groups:
# a test that links QtNetwork, directly or through our libraries, takes the
# header made with it, the others the one made without.

set(_wd_pch_qt_core
    <QByteArray> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject>
    <QPointer> <QString> <QStringList> <QTextStream> <QTimer> <QVariant> <QVector>)
set(_wd_pch_std
    <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <optional> <string> <utility> <vector>)
set(_wd_pch_qt_widgets
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter>
    <QProgressBar> <QPushButton> <QVBoxLayout> <QWidget>)
set(_wd_pch_test <QTest> <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/tests/support/qtest_gtest_bridge.h)
set(_wd_pch_untestcase -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

function(_wd_pch_donor name)
  cmake_parse_arguments(D "" "" "LIBS;HEADERS;OPTIONS" ${ARGN})
  set(_src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Compiles the group's precompiled header.\n")
  endif()
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  target_compile_options(${name} PRIVATE ${D_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${D_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# True in `out` when `target` links Qt6::`module`, directly or through the
# libraries it links.
function(_wd_links target module out)
  set(_todo ${target})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen OR NOT TARGET ${_t})
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(_t STREQUAL "Qt6::${module}" OR _t STREQUAL "Qt::${module}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(_imported ${_t} IMPORTED)
    if(_imported)
      continue()
    endif()
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    get_target_property(_ilibs ${_t} INTERFACE_LINK_LIBRARIES)
    foreach(_l IN LISTS _libs _ilibs)
      if(_l AND NOT _l MATCHES "^\\$<")
        list(APPEND _todo ${_l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_wd_pch_apply dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR _t MATCHES "^wd_pch_")
      continue()
    endif()
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if("wd_test_support" IN_LIST _libs OR "wd_test_support_core" IN_LIST _libs)
      if("wd_test_support" IN_LIST _libs)
        set(_group wd_pch_test_gui)
      else()
        # A test on the core support may still link QtWidgets or QtGui
        # through our libraries; QtTest's header tests their macros, so it
        # takes a header made with them.
        _wd_links(${_t} Widgets _widgets)
        _wd_links(${_t} Gui _gui)
        if(_widgets)
          set(_group wd_pch_test_gui)
        elseif(_gui)
          set(_group wd_pch_test_core_gui)
        else()
          set(_group wd_pch_test_core)
        endif()
      endif()
      _wd_links(${_t} Network _network)
      if(_network)
        string(APPEND _group _net)
      endif()
    else()
      _wd_links(${_t} Widgets _widgets)
      if(_widgets)
        set(_group wd_pch_widgets)
      else()
        set(_group wd_pch_core)
      endif()
    endif()
    if(_group MATCHES "_test_")
      target_compile_options(${_t} PRIVATE ${_wd_pch_untestcase})
    endif()
    target_precompile_headers(${_t} REUSE_FROM ${_group})
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    _wd_pch_apply(${_d})
  endforeach()
endfunction()

# The test groups' donors; called where GTest is found (tests/). Each kind
# with and without QtNetwork (the _net groups).
function(wd_pch_test_donors)
  foreach(_kind core core_gui gui)
    set(_headers ${_wd_pch_qt_core} ${_wd_pch_std} ${_wd_pch_test})
    if(_kind STREQUAL "gui")
      set(_libs Qt6::Widgets)
      set(_headers ${_wd_pch_qt_core} ${_wd_pch_std} ${_wd_pch_qt_widgets} ${_wd_pch_test})
    elseif(_kind STREQUAL "core_gui")
      set(_libs Qt6::Gui)
    else()
      set(_libs Qt6::Core)
    endif()
    _wd_pch_donor(wd_pch_test_${_kind} LIBS ${_libs} Qt6::Test GTest::gtest HEADERS ${_headers}
                  OPTIONS ${_wd_pch_untestcase})
    _wd_pch_donor(wd_pch_test_${_kind}_net LIBS ${_libs} Qt6::Network Qt6::Test GTest::gtest HEADERS ${_headers}
                  OPTIONS ${_wd_pch_untestcase})
  endforeach()
endfunction()

# Defines the library donors and puts every target under `dir` in its group.
function(wd_precompile_all dir)
  _wd_pch_donor(wd_pch_core LIBS Qt6::Core HEADERS ${_wd_pch_qt_core} ${_wd_pch_std})
  _wd_pch_donor(wd_pch_widgets LIBS Qt6::Widgets HEADERS ${_wd_pch_qt_core} ${_wd_pch_std} ${_wd_pch_qt_widgets})
  _wd_pch_apply(${dir})
endfunction()
