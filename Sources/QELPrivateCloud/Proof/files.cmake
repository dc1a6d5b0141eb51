# Storage receipts and the node registry, proof evidence with its clocks and
# texts, and the release of device copies after a proof.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CloudProofEvidence.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudReceipts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudRelease.cpp")
