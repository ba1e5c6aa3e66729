# What `cmake --install` puts where, and the Debian package CPack builds from
# it. Included from the top-level CMakeLists.txt once every program exists.
include(GNUInstallDirs)

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out}/man)

# Who answers for the package and where the project is on the web: the one
# place the package's Maintainer field, the copyright file, the changelog and
# the AppStream data take them from. The address is at a reserved name
# (.example) until the project has a mail host; a distributor sets its own.
set(WD_PACKAGE_MAINTAINER "WrenDesk Maintainers <maintainers@wrendesk.example>"
    CACHE STRING "Name <address> of the package's maintainer")
set(WD_HOMEPAGE "https://wrendesk.example" CACHE STRING "The project's web site (the AppStream screenshots are under it)")
if(NOT WD_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <([^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+)>$")
  message(FATAL_ERROR "WD_PACKAGE_MAINTAINER must read \"Name <user@host.domain>\"")
endif()
set(WD_PACKAGE_MAINTAINER_ADDRESS ${CMAKE_MATCH_1})
# The AppStream id: the homepage's host, reversed, and the program's name.
string(REGEX REPLACE "^https?://([^/]+).*$" "\\1" _host "${WD_HOMEPAGE}")
string(REPLACE "." ";" _host "${_host}")
list(REVERSE _host)
list(JOIN _host "." WD_APPSTREAM_ID)
string(APPEND WD_APPSTREAM_ID ".WrenDesk")
# Debian's version of the package: the project's, first packaging of it.
set(WD_DEB_RELEASE 1)
set(WD_DEB_VERSION ${PROJECT_VERSION}-${WD_DEB_RELEASE})
# Installed files and folders get the modes Debian expects whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- programs ---
set(WD_INSTALLED_PROGRAMS wrendesk wrendesk-cli wr2sim)
if(TARGET wrendesk-ble-agent)
  list(APPEND WD_INSTALLED_PROGRAMS wrendesk-ble-agent)
endif()
install(TARGETS ${WD_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- menu entry and icon, where the desktop looks for them ---
install(FILES ${_pkg}/wrendesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/wrendesk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The same icon drawn at the theme's sizes (app/CMakeLists.txt renders them).
foreach(_s IN LISTS WD_ICON_SIZES)
  install(FILES ${WD_ICON_DIR}/${_s}x${_s}/wrendesk.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_s}x${_s}/apps)
endforeach()

# --- what software centres show (AppStream) ---
# The release date is the changelog's latest entry's.
file(STRINGS ${_pkg}/changelog _signoff REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] ")
list(GET _signoff 0 _signoff)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " _ "${_signoff}")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months ${CMAKE_MATCH_2} _month)
math(EXPR _month "${_month} + 1")
if(_month LESS 10)
  set(_month 0${_month})
endif()
set(_day ${CMAKE_MATCH_1})
if(_day LESS 10)
  set(_day 0${_day})
endif()
set(WD_RELEASE_DATE ${CMAKE_MATCH_3}-${_month}-${_day})
configure_file(${_pkg}/wrendesk.metainfo.xml.in ${_out}/${WD_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_out}/${WD_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- wrendesk-cli's shell completions (bash and zsh), from its --help ---
set(_completion ${_out}/completion/wrendesk-cli)
set(_zsh_completion ${_out}/completion/_wrendesk-cli)
add_custom_command(OUTPUT ${_completion} ${_zsh_completion}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:wrendesk-cli> -DTEMPLATE=${_pkg}/completion/wrendesk-cli.bash.in
          -DOUTPUT=${_completion} -DZSH_TEMPLATE=${_pkg}/completion/_wrendesk-cli.zsh.in
          -DZSH_OUTPUT=${_zsh_completion} -P ${_pkg}/make_completion.cmake
  DEPENDS wrendesk-cli ${_pkg}/completion/wrendesk-cli.bash.in ${_pkg}/completion/_wrendesk-cli.zsh.in
          ${_pkg}/make_completion.cmake VERBATIM)
add_custom_target(wd_completion ALL DEPENDS ${_completion} ${_zsh_completion})
# Where bash-completion loads a command's completion from when it is first
# used, and the folder of Debian's zsh for completions of other packages.
install(FILES ${_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_zsh_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# --- Debian's documentation folder: copyright and changelog ---
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/wrendesk)
configure_file(${_pkg}/copyright ${_out}/copyright @ONLY)
configure_file(${_pkg}/changelog ${_out}/changelog.Debian @ONLY)
# -n: no name or time stamp in the archive, so the package is reproducible.
add_custom_command(OUTPUT ${_out}/changelog.Debian.gz
  COMMAND gzip -9nkf ${_out}/changelog.Debian
  DEPENDS ${_out}/changelog.Debian VERBATIM)
add_custom_target(wd_changelog ALL DEPENDS ${_out}/changelog.Debian.gz)
install(FILES ${_out}/copyright ${_out}/changelog.Debian.gz DESTINATION ${_docdir})
# What lintian is told to let pass, each with its reason (packaging/lintian-overrides).
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME wrendesk)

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
set(_wrapped_man wrendesk-cli wr2sim)
if(TARGET wrendesk-ble-agent)
  list(APPEND _wrapped_man wrendesk-ble-agent)
endif()
foreach(_prog IN LISTS _wrapped_man)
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
set(CPACK_PACKAGE_CONTACT "${WD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${WD_DEB_RELEASE})
# The synopsis, then the long text that says more (CPack joins them).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance and data tool for the WR2 heat-stress wristband")
set(CPACK_PACKAGE_DESCRIPTION "WrenDesk sets up WR2 wristbands and collects what they measured. It reads
and writes the band's user, work-intensity, system, mode and calibration
parameters as CSV files, downloads and erases the stored measurements and
the band's system log, shows live sensing values with graphs and the band's
notifications, and updates the firmware of the band and of its GPS receiver,
over USB or Bluetooth (a BLE dongle or this computer's adapter).
.
The package also holds wrendesk-cli, which does the same from scripts,
wr2sim, a simulated band for trying it all without a wristband, and
wrendesk-ble-agent, the Bluetooth agent WrenDesk starts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# Control files with Debian's modes (0644, scripts 0755), and the package's
# folders 0755 whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The shared libraries the programs link (Qt, QtKeychain, minizip, udev, ...)
# become Depends through dpkg-shlibdeps; what is loaded at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Japanese text needs a CJK font; the administrator password needs a Secret
# Service (QtKeychain over libsecret); Bluetooth needs BlueZ.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring, bluez")
include(CPack)
