# Receipts and the node registry with node keys made in the test, proof
# evidence on a hand-set clock, and the release sequence over substitutes.
qel_test(QELPrivateCloudProofTests
    SOURCES Proof/ReceiptsTests.cpp Proof/EvidenceTests.cpp Proof/ReleaseTests.cpp
    LIBS QELPrivateCloud)
