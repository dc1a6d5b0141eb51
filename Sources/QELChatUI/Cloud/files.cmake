# The plain page of cloud copies: policy, code, copying a chat selection to
# the cloud, the cloud and device archives, restore, preview and export.
list(APPEND QEL_CHATUI_SOURCES
    Cloud/ClassicCloudPanel.h Cloud/ClassicCloudPanel.cpp)
