#pragma once

// The stand's storage nodes, seen from the stand: N child processes of the
// same program, each with its own state folder under DIR/cloud-nodes/, in
// two placements taken in turn. Once they have named their keys the stand
// writes the registry document DIR/cloud-nodes.json and its SHA-256 in hex
// to DIR/cloud-nodes.sha256. Requests to a node wait at most the answer
// wait; a node that does not answer in time (also one that was killed) is
// offline for that request.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::stand {

class CloudNodes {
public:
    struct Node {
        std::string name;
        std::string placement;
        std::filesystem::path state;
        pid_t pid = -1;
        int in = -1;   // the node's standard input
        int out = -1;  // its standard output
        std::string pending;
    };

    CloudNodes(std::filesystem::path program, std::filesystem::path state, int count, double answerWait);
    ~CloudNodes();
    CloudNodes(const CloudNodes&) = delete;
    CloudNodes& operator=(const CloudNodes&) = delete;

    // Starts the nodes and writes the registry document and its digest.
    void start();

    const std::vector<Node>& nodes() const { return nodes_; }
    // The node's answer line, or nothing when it stayed silent or is gone.
    std::optional<nlohmann::json> ask(const std::string& name, nlohmann::json request);

private:
    std::optional<std::string> line(Node& node, double wait);

    std::filesystem::path program_;
    std::filesystem::path state_;
    int count_;
    double answerWait_;
    std::vector<Node> nodes_;
    std::int64_t next_ = 0;
};

}  // namespace qel::stand
