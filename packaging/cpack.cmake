# CPack settings for the Debian packages, one per install component; included at the end of the top folder.

set(SARNEL_PACKAGE_MAINTAINER "The Sarnel developers <sarnel@example.org>" CACHE STRING
    "Maintainer field of the Debian packages (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sarnel)
set(CPACK_PACKAGE_VENDOR "The Sarnel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Empty: each package's description below starts with its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# lintian (info): binary-has-unneeded-section .comment. CMake's strip keeps the compiler's
# identification notes, which the C runtime's start files bring in any case.
set(CPACK_STRIP_FILES ON)
# Debian packages install under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package does),
# which also gives the multiarch libdir.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Copyright file, changelog and compressed man pages in every package (see the script).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_docs.cmake)
set(CPACK_SARNEL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_SARNEL_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_SARNEL_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set(CPACK_SARNEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(CPACK_SARNEL_MAN_DIR ${CMAKE_INSTALL_MANDIR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SARNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE sarnel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Programs that link the library: dpkg-shlibdeps runs in each component's staging folder, and the
# library lies in the runtime one beside it (its package comes from debian/shlibs.local, see the script).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsarnel1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader cache is refreshed by libc's ldconfig trigger. CPack 3.25 also writes a postinst and
# postrm that call ldconfig for a library under /usr/lib (lintian: maintscript-calls-ldconfig, a
# harmless second refresh; overridden, with this reason, in libsarnel1/lintian-overrides).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/libsarnel1/triggers)
# lintian (info): hardening-no-fortify-functions. None of the library's calls is one that
# _FORTIFY_SOURCE can check (no buffer size known at compile time); scripts/package builds with it.
# lintian (info): no-symbols-control-file. The shlibs file (libsarnel1 (>= version)) covers the
# exported names; a symbols file would also have to track the C++ exports' mangled names.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "driver library for a three-axis acquisition card
libsarnel talks to a three-axis acquisition card for linear scales and rotary
encoders over Ethernet (UDP) and RS485: positions, probe latches, reference
searches, digital inputs and outputs, light levels and the card's network
settings, through a flat C interface.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsarnel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libsarnel1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "driver library for a three-axis acquisition card (development files)
libsarnel talks to a three-axis acquisition card for linear scales and rotary
encoders over Ethernet (UDP) and RS485.
This package holds what programs build against: the headers sarnel_card.h
(the card API: a card object per card) and sarnel.h (the flat interface),
each the library's manual, sarnel_config.h with the version macros, the
pkg-config file sarnel.pc and the CMake package Sarnel (target
Sarnel::sarnel).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sarnel-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line programs for a three-axis acquisition card
The command-line programs of Sarnel, the driver of a three-axis acquisition
card for linear scales and rotary encoders. Among them sarnel-cardsim, a
simulated card that answers the card's Ethernet protocol on a loopback address
and its RS485 protocol on a pseudo-terminal, with faults to inject, so that
programs can be tried without the card.")

set(CPACK_DEBIAN_MQTT_PACKAGE_NAME sarnel-mqtt)
set(CPACK_DEBIAN_MQTT_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_MQTT_DESCRIPTION "MQTT bridge for a three-axis acquisition card
sarnel-mqtt is a daemon that puts one three-axis acquisition card (linear
scales, rotary encoders) on an MQTT broker. The package holds the daemon, its
manual page, a systemd unit and an example configuration.")

set(CPACK_DEBIAN_MODBUS_PACKAGE_NAME sarnel-modbus)
set(CPACK_DEBIAN_MODBUS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_MODBUS_DESCRIPTION "Modbus TCP server for three-axis acquisition cards
sarnel-modbus serves any number of three-axis acquisition cards (linear
scales, rotary encoders) to PLCs, HMIs and SCADA over Modbus TCP, one unit id
per card: positions, probe events in a queue, status, inputs and outputs from
a poll cache, and, when allowed, outputs, light levels, presets and reference
searches. The package holds the server, its manual page and a systemd unit.")

set(CPACK_DEBIAN_DRO_PACKAGE_NAME sarnel-dro)
set(CPACK_DEBIAN_DRO_PACKAGE_SECTION electronics)
# The desktop entry opens the page full screen in a browser; any browser on the network will do too.
set(CPACK_DEBIAN_DRO_PACKAGE_RECOMMENDS "chromium | firefox-esr | www-browser")
set(CPACK_DEBIAN_DRO_DESCRIPTION "digital readout in the browser for three-axis acquisition cards
sarnel-dro shows the linear scales and rotary encoders wired to three-axis
acquisition cards as a digital readout served as a web page: on the machine's
own screen in kiosk mode and on any tablet or phone at once, all in step.
Zero, set by typed arithmetic, half, ABS/INC, mm/inch, diameter mode, error
compensation, workspaces with points, hole circles and rows of holes as
distance to go, and edges, centres and circles found from the card's probe
latch. The package holds the server, its page, a systemd unit, a desktop
entry and the manual page.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME halcyra-test)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION electronics)
# The dialog's fonts: a Song-style CJK font, AR PL UMing first (its metrics match the layout).
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-noto-cjk")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "demonstration program for a three-axis acquisition card
Halcyra_Test is a Qt dialog that connects to a three-axis acquisition card for
linear scales and rotary encoders over Ethernet, shows the three positions,
the latched positions, the probe and reference states and the 16 inputs,
switches the 8 outputs and sends the card's configuration commands. Its texts
are Simplified Chinese.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-sarnel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The library is loaded through ctypes, so dpkg-shlibdeps cannot see it: named here.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, libsarnel1 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-numpy)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pytest, sarnel-tools")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/python3-sarnel/postinst ${CMAKE_CURRENT_LIST_DIR}/python3-sarnel/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python package for a three-axis acquisition card
The Python package sarnel talks to three-axis acquisition cards for linear
scales and rotary encoders over Ethernet (UDP) and RS485 through libsarnel:
any number of cards in one program, positions, probe latches, reference
searches, inputs and outputs, steady streams and numpy records, captures
of the wire, and a pytest fixture that starts the simulated card.")
set(CPACK_DEBIAN_LINUXCNC_PACKAGE_NAME sarnel-linuxcnc)
set(CPACK_DEBIAN_LINUXCNC_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_LINUXCNC_DESCRIPTION "LinuxCNC HAL component for a three-axis acquisition card
sarnel-hal is a user-space HAL component of LinuxCNC that serves three-axis
acquisition cards (linear scales, rotary encoders) over Ethernet or RS485 as
HAL pins: counts and scaled positions, probe events with their latched
positions, reference searches, 16 inputs and 8 outputs, presets, and whether
the card answers. sarnel_rt is its realtime counterpart for Ethernet cards:
a module that serves them in the servo thread without ever waiting, as
position feedback. The package holds both, their manual pages and examples:
HAL files and a PyVCP panel.")

include(CPack)
