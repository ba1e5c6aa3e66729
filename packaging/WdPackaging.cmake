# What `cmake --install` puts where, and the Debian package CPack builds from
# it. Included from the top-level CMakeLists.txt once every program exists.
include(GNUInstallDirs)

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out}/man)

# --- programs ---
set(WD_INSTALLED_PROGRAMS wrendesk wrendesk-cli wr2sim)
if(TARGET wrendesk-ble-agent)
  list(APPEND WD_INSTALLED_PROGRAMS wrendesk-ble-agent)
endif()
install(TARGETS ${WD_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- menu entry and icon, where the desktop looks for them ---
install(FILES ${_pkg}/wrendesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/wrendesk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# --- udev rule: the serial ports of the configuration's default USB IDs ---
# The IDs live in app/usb_ids.h, which the configuration reads; sysfs shows
# them in lower case, and udev compares case by case.
set(_ids_header ${CMAKE_SOURCE_DIR}/app/usb_ids.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ids_header})
file(STRINGS ${_ids_header} _id_lines REGEX "kDefault[A-Za-z]+\\[\\] = \"[0-9A-Fa-f]+\"")
foreach(_name DeviceVid DevicePid DongleVid DonglePid DfuVid DfuPid)
  set(WD_USB_${_name} "")
  foreach(_l IN LISTS _id_lines)
    if(_l MATCHES "kDefault${_name}\\[\\] = \"([0-9A-Fa-f]+)\"")
      string(TOLOWER "${CMAKE_MATCH_1}" WD_USB_${_name})
    endif()
  endforeach()
  if(NOT WD_USB_${_name} MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "app/usb_ids.h: kDefault${_name} not found as four hexadecimal digits")
  endif()
endforeach()
configure_file(${_pkg}/70-wrendesk.rules.in ${_out}/70-wrendesk.rules @ONLY)
# udev reads /usr/lib/udev/rules.d (and /usr/local/lib/udev/rules.d).
set(WD_UDEV_RULES_DIR "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d" CACHE PATH "Where the udev rule is installed")
if(IS_ABSOLUTE "${WD_UDEV_RULES_DIR}" AND WD_UDEV_RULES_DIR MATCHES "^${CMAKE_INSTALL_PREFIX}/")
  # Under the prefix: keep it relative, so --prefix and the package move it.
  file(RELATIVE_PATH _udev_dir ${CMAKE_INSTALL_PREFIX} ${WD_UDEV_RULES_DIR})
else()
  set(_udev_dir ${WD_UDEV_RULES_DIR})
endif()
install(FILES ${_out}/70-wrendesk.rules DESTINATION ${_udev_dir})

# --- man pages: wrendesk's written by hand, the others around their --help ---
set(_man_pages)
set(_make_man ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION})
add_custom_command(OUTPUT ${_out}/man/wrendesk.1.gz
  COMMAND ${_make_man} -DTEMPLATE=${_pkg}/man/wrendesk.1 -DOUTPUT=${_out}/man/wrendesk.1.gz -P ${_pkg}/make_man.cmake
  DEPENDS ${_pkg}/man/wrendesk.1 ${_pkg}/make_man.cmake VERBATIM)
list(APPEND _man_pages ${_out}/man/wrendesk.1.gz)
foreach(_prog wrendesk-cli wr2sim)
  add_custom_command(OUTPUT ${_out}/man/${_prog}.1.gz
    COMMAND ${_make_man} -DTEMPLATE=${_pkg}/man/${_prog}.1.in -DOUTPUT=${_out}/man/${_prog}.1.gz
            -DPROGRAM=$<TARGET_FILE:${_prog}> -P ${_pkg}/make_man.cmake
    DEPENDS ${_prog} ${_pkg}/man/${_prog}.1.in ${_pkg}/make_man.cmake VERBATIM)
  list(APPEND _man_pages ${_out}/man/${_prog}.1.gz)
endforeach()
add_custom_target(wd_man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- the Debian package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wrendesk)
set(CPACK_PACKAGE_VENDOR "WrenDesk")
set(CPACK_PACKAGE_CONTACT "WrenDesk maintainers <wrendesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance and data tool for the WR2 heat-stress wristband")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "maintenance and data tool for the WR2 heat-stress wristband
 WrenDesk reads and writes the band's parameters, downloads its stored
 measurements into CSV files, shows live sensing values and updates its
 firmware, over USB or Bluetooth. Includes wrendesk-cli for scripts and
 wr2sim, a simulated band.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# The shared libraries the programs link (Qt, QtKeychain, minizip, udev, ...)
# become Depends through dpkg-shlibdeps; what is loaded at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Japanese text needs a CJK font; the administrator password needs a Secret
# Service (QtKeychain over libsecret); Bluetooth needs BlueZ.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring, bluez")
include(CPack)
