// The live view's web server: the page's files and one WebSocket a page, over Boost.Beast.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Json.h"

namespace kbacq::view {

class CameraSession;
struct Frame;

struct ServerOptions {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;
    std::string token;
    int32_t sampleBits = 0;  // of 16-bit gray images, for the snapshots' sBIT; 0 when unknown
};

class ViewServer {
public:
    // Snapshots are made in memory; their download names start with `filePrefix`.
    ViewServer(ServerOptions options, std::string filePrefix);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // Binds and listens; false with `error` set when the address cannot be had.
    bool Listen(std::string* error);
    uint16_t Port() const;
    std::string Url() const;

    void SetCamera(CameraSession* camera);
    // Serves on the calling thread until Stop.
    void Run();
    // From any thread.
    void Stop();
    void PublishFrame(std::shared_ptr<const Frame> frame);
    void Broadcast(Json message);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kbacq::view
