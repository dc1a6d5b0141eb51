# The catalog of cloud copies: merging listing pages, entries of a
# selection, and the sealed form.
qel_test(QELPrivateCloudCatalogTests
    SOURCES Catalog/CatalogTests.cpp
    LIBS QELPrivateCloud)
