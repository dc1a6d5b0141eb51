#pragma once

// The application: one delegate, then one window scene showing the root
// view with the delegate's model, privacy object and settings.

namespace qel {

class QELApp {
public:
    // Runs the application; returns its exit status.
    static int run(int argc, char** argv);
};

}  // namespace qel
