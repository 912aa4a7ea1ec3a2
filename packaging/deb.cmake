# The Debian package: `cpack -G DEB` in the build folder makes
# tavrix_<version>_<arch>.deb. It holds what `cmake --install` puts into
# /usr, rearranged by StageDeb.cmake (config.ini in /etc, see there).

# Run-time needs beyond the libraries the programs link, which
# dpkg-shlibdeps finds by itself: parts Qt and unixODBC load while running,
# and the tools the maintainer scripts call.
set(TAVRIX_DEB_DEPENDS
    libqt6sql6-odbc   # Qt's ODBC driver plugin
    odbc-mariadb      # the database driver (postinst gives it the MySQL name)
    odbcinst          # registers that driver (postinst)
    qt6-qpa-plugins   # Qt's X11 and Wayland platform plugins
    libpulse0         # plays the alert; loaded while running, not linked
    libssl3           # its libcrypto encrypts the keyring's secrets; loaded while running
    adduser           # creates the group tavrix (postinst)
    # The window's Chinese text: without a CJK font every character is a box.
    "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | fonts-arphic-uming"
)
# The alert sound needs no plugin package: libmpg123 decodes it (found by
# dpkg-shlibdeps) and the program plays it through libpulse (listed above).

set(TAVRIX_DEB_MAINTAINER "tavrix maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desk-side notifier for repair requests")
set(CPACK_PACKAGE_DESCRIPTION
"tavrix watches the table of repair requests in a MySQL database and shows
how many requests are waiting and how many are being served, lists both, and
sounds an alert while any request waits. It keeps running in the
notification area (tray) when its window is closed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN TAVRIX_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by StageDeb.cmake, which runs inside cpack.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StageDeb.cmake)
set(CPACK_TAVRIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_TAVRIX_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)

include(CPack)
