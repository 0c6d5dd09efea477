# `cpack -G DEB` in the build directory makes a Debian package from the
# install rules: corvatel_VERSION-1_ARCH.deb, installing under /usr.
set(CPACK_PACKAGE_NAME corvatel)
set(CPACK_PACKAGE_VENDOR "Corvatel developers")
set(CPACK_PACKAGE_CONTACT "Corvatel developers <corvatel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal chat client for a serverless LAN chat")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvatel takes part in a chat without a server: every participant's program sends\n\
UDP datagrams by multicast or broadcast to the others on the local network. It joins\n\
channels, sends channel and private messages and keeps a list of who is there, on an\n\
editable command line with history.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) works out the library packages from the binary
# itself: libssl3, libxml2, libuuid1 and the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
