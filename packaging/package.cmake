# The Debian package: dist/kelvra_<version>_amd64.deb, built by script/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvra)
set(CPACK_PACKAGE_VENDOR "Kelvra")
set(CPACK_PACKAGE_CONTACT "Kelvra developers <kelvra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CSV inspection and column extraction for Japanese office files")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvra opens one CSV file, detects its encoding (UTF-8 or CP932) and delimiter, shows its
column profile and seven data-quality checks, previews rows with problem cells highlighted,
extracts chosen columns into a new UTF-8 or CP932 file and writes an HTML report. kelvra-cli
does the same without a window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries (Qt, libstdc++) are found by dpkg-shlibdeps; what the programs load
# at run time without linking it is named here: the platform plugins of Qt, its Japanese
# translation of the standard dialogs, and a font that covers Japanese.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
