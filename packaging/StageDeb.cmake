# Runs inside cpack after the install into the staging folder, before the
# package is made: turns the `cmake --install` layout into the Debian one.
#
# config.ini moves to /etc/tavrix/config.ini, a conffile, and
# /usr/lib/tavrix/config.ini becomes a link to it, so the program still finds
# it next to itself. dpkg never replaces a changed conffile silently (it asks
# on upgrade) and removes it only on purge. The postinst lets the group tavrix
# write it and its folder: the settings dialog saves there.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(app "${root}/usr/lib/tavrix")
set(doc "${root}/usr/share/doc/tavrix")

file(MAKE_DIRECTORY "${root}/etc/tavrix")
file(RENAME "${app}/config.ini" "${root}/etc/tavrix/config.ini")
file(CREATE_LINK /etc/tavrix/config.ini "${app}/config.ini" SYMBOLIC)

# Autostart for every user is off until the administrator links this entry
# into /etc/xdg/autostart (see README): that link is the administrator's, not
# a conffile, so switching autostart never makes an upgrade ask.
file(MAKE_DIRECTORY "${root}/usr/share/tavrix")
file(COPY_FILE "${CPACK_TAVRIX_RESOURCES_DIR}/tavrix-autostart.desktop"
    "${root}/usr/share/tavrix/tavrix-autostart.desktop")

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_TAVRIX_PACKAGING_DIR}/copyright" "${doc}/copyright")
execute_process(COMMAND gzip -9nc "${CPACK_TAVRIX_PACKAGING_DIR}/changelog"
    OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY "${root}/usr/share/man/man1")
foreach(page tavrix.1 tavrix-password.1 tavrix-check.1)
    execute_process(COMMAND gzip -9nc "${CPACK_TAVRIX_PACKAGING_DIR}/${page}"
        OUTPUT_FILE "${root}/usr/share/man/man1/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
