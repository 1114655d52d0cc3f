# The Debian package: cpack -G DEB in the build folder. It packs what the
# install rules name, nothing more: the test server and the demo-data tool
# have no install rule and stay in the build tree.
# Installing and packing take the build as it is: neither starts a build of
# every target first (a test packs while other tests run).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalen)
set(CPACK_PACKAGE_VENDOR Vellmark)
set(CPACK_PACKAGE_CONTACT "${CORVALEN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export, import and view large objects of Microsoft SQL Server")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvalen moves large objects in and out of Microsoft SQL Server: image,
varbinary(max), text, ntext, varchar(max), nvarchar(max) and xml columns.
It exports the LOBs of a table or query to one file per row, imports a
folder's files into a LOB column and views LOB cells, from its main window
or headless from task files, scripts and cron.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVALEN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvalen.example.org/")
# Libraries the program links come from dpkg-shlibdeps; the ODBC driver is
# loaded at run time by unixODBC, so no link reveals it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, tdsodbc")
# Directories 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
