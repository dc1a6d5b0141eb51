#pragma once

namespace qel {

// Why the tester diagnostics' background trial must stop: the client model
// tells a running trial that a call begins or the account closes.
enum class BackgroundTrialStop { call, account };

}  // namespace qel
