#pragma once

// One storage node of the stand's private cloud, run as a child process of
// the stand (`qel-stand --cloud-node NAME --placement P --state DIR`). It
// keeps its own state folder: a P-256 and an ML-DSA-87 key made on first
// start (node.key, readable by its owner only), its SQLite store of the
// objects copied to it (node.sqlite) and its process id (pid). It speaks one
// JSON line per request on its standard input and answers one line on its
// standard output; the first line it writes names its public keys.
// DESIGN.md has the lines.

#include <filesystem>
#include <string>
#include <vector>

namespace qel::stand {

struct CloudNodeOptions {
    std::string name;
    std::string placement;
    std::filesystem::path state;
};

// The options of a node's command line (after "--cloud-node"); nothing
// usable throws std::invalid_argument.
CloudNodeOptions parseCloudNodeOptions(const std::vector<std::string>& arguments);

// Runs the node until its input ends; the process's exit status.
int runCloudNode(const CloudNodeOptions& options);

}  // namespace qel::stand
