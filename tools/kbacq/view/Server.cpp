// The live view's web server over Boost.Beast: every request checked (Host, Origin, token)
// before anything is served, the page's files from the program itself, and one WebSocket a page
// that takes the newest frame whenever the page asks for one.
#include "Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <new>
#include <optional>
#include <set>

#include "Assets.h"
#include "CameraSession.h"
#include "Encoder.h"
#include "Frame.h"
#include "Messages.h"
#include "Protocol.h"
#include "Security.h"
#include "core/Files.h"
#include "core/Interface.h"
#include "core/Png.h"

namespace kbacq::view {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A browser sends its request head at once, and opens a new connection when an idle one was
// closed: five seconds is ample on any link a page is used over, and what a connection that
// shows no token can hold.
constexpr auto kRequestHeadTime = std::chrono::seconds(5);
// Accept fails when descriptors run out; trying again at once would only spin.
constexpr auto kAcceptRest = std::chrono::milliseconds(150);
// What a refused connection has to take its answer before it is closed.
constexpr auto kLingerTime = std::chrono::seconds(1);
// A page's browser answers a ping at once, even in a hidden tab: five seconds without a word
// from the page bring a ping, ten end the page, so that a dropped link gives its place back.
// The ping waits for a message being written: ten seconds let a full-size colour snapshot
// (60 MB) through a link of 12 MB/s.
constexpr auto kPageIdleTime = std::chrono::seconds(10);
constexpr auto kHandshakeTime = std::chrono::seconds(5);
constexpr const char* kWebSocketPath = "/ws";
// A page's frames come over HTTP, each request answered by the next frame (a long poll).
constexpr std::string_view kFramePath = "/frame";
constexpr std::string_view kFramePageKey = "page";
// `head=1`: the next frame's header alone; `frame=F&first=A&count=K`: strips of a frame sent.
constexpr std::string_view kFrameHeadKey = "head";
constexpr std::string_view kFrameNumberKey = "frame";
constexpr std::string_view kFrameFirstKey = "first";
constexpr std::string_view kFrameCountKey = "count";
// A frame request that no frame answers in this time is answered "204 No Content", and the
// page asks again: a paused camera holds no connection for long.
constexpr auto kFramePollTime = std::chrono::seconds(2);
// What a frame may take to be written: a 2448x2048 colour frame (15 MB at worst) through a link
// of a few MB/s.
constexpr auto kFrameWriteTime = std::chrono::seconds(10);
constexpr const char* kTokenMark = "{{token}}";

// A page's files may do nothing beyond this server; the token never leaves in a Referer.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Browsers ask for it without the page's token; a picture of a lens gives nothing away.
constexpr std::string_view kIconPath = "/favicon.ico";
constexpr int32_t kIconSize = 16;

// A lens, drawn by kbacq's own PNG writer: a light ring on a dark square, a blue glass inside.
std::string IconPng() {
    const int32_t n = kIconSize;
    std::vector<uint8_t> planes[3];
    for (std::vector<uint8_t>& plane : planes) plane.resize(static_cast<size_t>(n * n));
    constexpr uint8_t kBackground[3] = {40, 44, 52}, kRing[3] = {205, 208, 214},
                      kGlass[3] = {70, 130, 220};
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            const double dx = x - (n - 1) / 2.0, dy = y - (n - 1) / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            const uint8_t* colour = r < 4.0 ? kGlass : r < 6.5 ? kRing : kBackground;
            for (int c = 0; c < 3; ++c) planes[c][static_cast<size_t>(y * n + x)] = colour[c];
        }
    }
    Himage images[3]{};
    for (int c = 0; c < 3; ++c) {
        images[c].kind = BYTE_IMAGE;
        images[c].pixel.b = planes[c].data();
        images[c].width = n;
        images[c].height = n;
    }
    std::vector<uint8_t> png;
    std::string error;
    if (!EncodePng(images, 3, PngForm{}, &png, &error)) return {};
    return std::string(png.begin(), png.end());
}

std::string_view PathOf(std::string_view target) {
    const size_t query = target.find('?');
    return query == std::string_view::npos ? target : target.substr(0, query);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes that are not valid UTF-8 are replaced instead of making the dump throw, so odd text from a
// camera or a page cannot end a thread.
std::string Dump(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class WsSession;
class HttpSession;

// A frame message's bytes where they lie, for one write.
std::vector<asio::const_buffer> BuffersOf(const FramePart& part) {
    std::vector<asio::const_buffer> buffers;
    buffers.emplace_back(part.head.data(), part.head.size());
    for (const auto& [data, size] : part.pieces) buffers.emplace_back(data, size);
    return buffers;
}

}  // namespace

struct ViewServer::Impl {
    explicit Impl(ServerOptions o)
        : options(std::move(o)),
          acceptor(io),
          encoder(
              [this](std::shared_ptr<const WireFrame> wire) {
                  asio::post(io, [this, wire = std::move(wire)] { OnEncoded(wire); });
              },
              [this](std::shared_ptr<const WireFrame> wire) {
                  asio::post(io, [this, wire = std::move(wire)] { OnTaken(wire); });
              },
              [this](std::shared_ptr<const WireFrame> wire) {
                  asio::post(io, [this, wire = std::move(wire)] { OnProgress(wire); });
              }) {}

    ServerOptions options;
    std::string filePrefix;
    const std::string icon = IconPng();
    // HTTP connections that have not shown the token, oldest first; they leave it themselves,
    // so it outlives the io context that may destroy them last.
    std::list<HttpSession*> waiting;
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer acceptRest{io};
    uint16_t port = 0;
    CameraSession* camera = nullptr;
    // The io thread's own state.
    std::set<std::shared_ptr<WsSession>> sessions;
    std::shared_ptr<const WireFrame> latest;       // the newest frame deflated whole
    std::shared_ptr<const WireFrame> latestTaken;  // the newest frame whose deflate began
    // Workers' requests for strips not yet deflated.
    std::list<std::weak_ptr<HttpSession>> partWaiters;
    uint64_t nextPage = 1;         // names each page's socket, for its frame requests
    uint64_t nextFrameTicket = 1;  // names each frame request
    bool stopped = false;

    // Snapshots are written on a thread of their own, so that no page waits for another's file.
    struct SnapshotJob {
        std::shared_ptr<const Frame> frame;
        int64_t id = 0;
        size_t reserved = 0;  // what the request holds of the page's bound
        std::weak_ptr<WsSession> session;
    };
    std::mutex snapshotMutex;
    std::condition_variable snapshotWake;
    std::deque<SnapshotJob> snapshotJobs;
    bool snapshotQuit = false;
    std::thread snapshotThread;

    // Last, so that its threads end before anything they hand frames to.
    FrameEncoder encoder;

    void Accept();
    void OnEncoded(const std::shared_ptr<const WireFrame>& wire);
    void OnTaken(const std::shared_ptr<const WireFrame>& wire);
    void OnProgress(const std::shared_ptr<const WireFrame>& wire);
    // Tells the encoder whether any page waits for a frame.
    void UpdateWanted();
    void OnUpgrade(tcp::socket socket, http::request<http::empty_body> request);
    void QueueSnapshot(SnapshotJob job);
    void SnapshotLoop();
    // Closes the oldest connection that has not shown the token, when there is one.
    void DropOldestWaiting();
};

namespace {

using Impl = ViewServer::Impl;

// Called with the frame that answers a frame request.
using FrameWaiter = std::function<void(std::shared_ptr<const WireFrame>)>;

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket socket, Impl& server)
        : ws_(std::move(socket)), server_(server), page_(server.nextPage++) {}

    uint64_t PageId() const { return page_; }
    bool Open() const { return open_; }

    void Start(http::request<http::empty_body> request) {
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = kHandshakeTime;
        timeouts.idle_timeout = kPageIdleTime;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // A settings file may be that long; any other message is held to kMaxPageMessageBytes.
        ws_.read_message_max(kMaxLoadMessageBytes);
        // A frame goes as one WebSocket frame: cut into the default 4 KiB pieces it would cost
        // the page a third of its rate.
        ws_.auto_fragment(false);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            self->OnAccept(error);
        });
    }

    // The newest frame, sent when this page has asked for one; an older one not yet sent is
    // replaced, so nothing piles up for a slow page. `taken`: the frame's deflate has begun,
    // which answers requests for its header; whole frames go once deflated.
    void Offer(const std::shared_ptr<const WireFrame>& wire, bool taken = false) {
        if (!open_ || !wire || wire->frame->number <= lastOffered_) return;
        const auto waiting =
            std::find_if(frameWaiters_.begin(), frameWaiters_.end(),
                         [taken](const FrameRequest& request) { return request.head == taken; });
        if (waiting != frameWaiters_.end()) {
            lastOffered_ = wire->frame->number;
            Remember(wire);
            FrameWaiter waiter = std::move(waiting->waiter);
            frameWaiters_.erase(waiting);
            waiter(wire);
            return;
        }
        if (taken || wanted_ == 0) return;
        --wanted_;
        lastOffered_ = wire->frame->number;
        pendingFrame_ = wire;
        Flush();
    }

    bool Wants() const { return (wanted_ > 0 || !frameWaiters_.empty()) && open_; }

    // A frame request of this page over HTTP: `waiter` is called with the next frame newer than
    // the last this page was sent, as its deflate begins when `head` (the request wants its
    // header), else once deflated. kMaxFrameRequests wait at a time (false past them).
    bool AwaitFrame(FrameWaiter waiter, uint64_t ticket, bool head) {
        if (!open_ || frameWaiters_.size() >= kMaxFrameRequests) return false;
        frameWaiters_.push_back({ticket, head, std::move(waiter)});
        Offer(head ? server_.latestTaken : server_.latest, head);
        server_.UpdateWanted();
        return true;
    }

    // One of the frames this page was sent last, by its number; null when it is none of them.
    std::shared_ptr<const WireFrame> SentFrame(uint64_t number) const {
        for (const auto& shown : shown_)
            if (shown && shown->frame->number == number) return shown;
        return nullptr;
    }

    // A frame request that timed out or went away is no longer answered.
    void ForgetFrameRequest(uint64_t ticket) {
        const auto waiter = std::find_if(
            frameWaiters_.begin(), frameWaiters_.end(),
            [ticket](const FrameRequest& waiting) { return waiting.ticket == ticket; });
        if (waiter == frameWaiters_.end()) return;
        frameWaiters_.erase(waiter);
        server_.UpdateWanted();
    }

    // Nothing goes to a page before its handshake is written: what it missed, the messages
    // that open it tell.
    void SendText(std::string text) {
        if (!open_) return;
        if (texts_.size() >= kMaxQueuedTexts || textBytes_ + text.size() > kMaxQueuedTextBytes) {
            // A page that reads nothing is let go rather than queued for.
            Close();
            return;
        }
        textBytes_ += text.size();
        texts_.push_back(std::move(text));
        Flush();
    }

    // A snapshot this page asked for, made; `reserved` is what its request held of the bound.
    void SendSnapshot(std::shared_ptr<std::vector<uint8_t>> message, size_t reserved) {
        snapshotBytes_ -= reserved;
        if (!open_) return;
        snapshotBytes_ += message->size();
        snapshots_.push_back(std::move(message));
        Flush();
    }

    // A snapshot this page asked for that could not be made.
    void SnapshotFailed(std::string text, size_t reserved) {
        snapshotBytes_ -= reserved;
        --pendingSnapshots_;
        SendText(std::move(text));
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        open_ = false;
        frameWaiters_.clear();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
        // The set may hold the last reference.
        Impl& server = server_;
        server.sessions.erase(shared_from_this());
        server.UpdateWanted();
    }

private:
    void OnAccept(beast::error_code error) {
        if (error || server_.stopped) {
            Close();
            return;
        }
        open_ = true;
        CameraSession& camera = *server_.camera;
        Json hello = camera.Hello(server_.options.listen);
        hello["page"] = page_;
        SendText(Dump(hello));
        SendText(Dump(camera.Catalogue()));
        SendText(Dump(camera.Status()));
        SendText(Dump(camera.Code()));
        SendText(Dump(camera.Recording()));
        Read();
    }

    // One read is outstanding at a time, and the next starts only after Handle returns, so a
    // page's messages are taken in order. A pending read also lets Beast answer pings and notice a
    // close.
    void Read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
            self->OnRead(error);
        });
    }

    void OnRead(beast::error_code error) {
        if (error) {
            Close();
            return;
        }
        if (!ws_.got_text()) {
            Close();
            return;
        }
        const std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        Handle(text);
        if (!closed_) Read();
    }

    void Refuse(const Json& id, const std::string& text) {
        SendText(Dump({{"kind", kind::kRefused}, {"id", id}, {"text", text}}));
    }

    void Handle(const std::string& text) {
        PageRequest request = ReadPageMessage(text, server_.camera->Params());
        const Json& id = request.id;
        switch (request.kind) {
            case PageRequest::Kind::kRefused: Refuse(id, request.refusal); return;
            case PageRequest::Kind::kNext:
                wanted_ = std::min(wanted_ + 1, kMaxFramesAsked);
                Offer(server_.latest);
                server_.UpdateWanted();
                return;
            case PageRequest::Kind::kSnapshot: HandleSnapshot(request.frame, id); return;
            case PageRequest::Kind::kCommand: break;
        }
        Command& command = request.command;
        const bool load = command.type == CommandType::kLoad;
        if (pendingCommands_ >= kMaxPageCommands || (load && loadPending_)) {
            Refuse(id,
                   load ? "busy: a settings file is being applied" : "busy: too many changes wait");
            return;
        }
        std::weak_ptr<WsSession> weak = shared_from_this();
        asio::io_context& io = server_.io;
        command.reply = [weak, &io, load](Json result) {
            asio::post(io, [weak, load, text = Dump(result)]() mutable {
                if (auto session = weak.lock()) session->OnAnswer(std::move(text), load);
            });
        };
        if (!server_.camera->Submit(std::move(command))) {
            Refuse(id, "busy: too many changes wait");
            return;
        }
        ++pendingCommands_;
        loadPending_ = loadPending_ || load;
    }

    void OnAnswer(std::string text, bool load) {
        --pendingCommands_;
        if (load) loadPending_ = false;
        SendText(std::move(text));
    }

    void HandleSnapshot(uint64_t number, const Json& id) {
        std::shared_ptr<const Frame> frame;
        for (const auto& shown : shown_)
            if (shown && shown->frame->number == number) frame = shown->frame;
        if (!frame) {
            Refuse(id, "frame " + std::to_string(number) + " is not the one shown");
            return;
        }
        // Until it is made, a snapshot holds its frame's size of the bound: its PNG file is not
        // much larger, however little it compresses.
        const size_t reserve = frame->message.size();
        if (pendingSnapshots_ >= kMaxPendingSnapshots ||
            (pendingSnapshots_ > 0 && snapshotBytes_ + reserve > kMaxPendingSnapshotBytes)) {
            Refuse(id, "busy: snapshots are being written");
            return;
        }
        ++pendingSnapshots_;
        snapshotBytes_ += reserve;
        Impl::SnapshotJob job;
        job.frame = std::move(frame);
        job.id = id.get<int64_t>();
        job.reserved = reserve;
        job.session = shared_from_this();
        server_.QueueSnapshot(std::move(job));
    }

    void Flush() {
        if (writing_ || !open_) return;
        if (!texts_.empty()) {
            ws_.text(true);
            Write(asio::buffer(texts_.front()), Sent::kText);
        } else if (!snapshots_.empty()) {
            ws_.binary(true);
            Write(asio::buffer(*snapshots_.front()), Sent::kSnapshot);
        } else if (pendingFrame_) {
            sending_ = std::move(pendingFrame_);
            Remember(sending_);
            ws_.binary(true);
            // The strips as they lie in the frame: sending_ and sendingPart_ keep them.
            sendingPart_ = sending_->Whole();
            Write(BuffersOf(sendingPart_), Sent::kFrame);
        }
    }

    // The page shows one of the frames it was sent last; a snapshot may name any of them.
    void Remember(const std::shared_ptr<const WireFrame>& wire) {
        for (size_t i = 0; i + 1 < std::size(shown_); ++i) shown_[i] = shown_[i + 1];
        shown_[std::size(shown_) - 1] = wire;
    }

    enum class Sent { kText, kSnapshot, kFrame };

    template <class Buffers>
    void Write(const Buffers& buffers, Sent sent) {
        writing_ = true;
        ws_.async_write(buffers,
                        [self = shared_from_this(), sent](beast::error_code error, size_t) {
                            self->writing_ = false;
                            if (error) {
                                self->Close();
                                return;
                            }
                            if (sent == Sent::kText) {
                                self->textBytes_ -= self->texts_.front().size();
                                self->texts_.pop_front();
                            }
                            if (sent == Sent::kSnapshot) {
                                self->snapshotBytes_ -= self->snapshots_.front()->size();
                                --self->pendingSnapshots_;
                                self->snapshots_.pop_front();
                            }
                            if (sent == Sent::kFrame) {
                                self->sending_.reset();
                                self->sendingPart_ = FramePart();
                            }
                            self->Flush();
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    Impl& server_;
    const uint64_t page_;
    // The frame requests over HTTP that wait, oldest first.
    struct FrameRequest {
        uint64_t ticket;
        bool head;
        FrameWaiter waiter;
    };
    std::deque<FrameRequest> frameWaiters_;
    beast::flat_buffer buffer_;
    std::deque<std::string> texts_;
    std::deque<std::shared_ptr<std::vector<uint8_t>>> snapshots_;
    std::shared_ptr<const WireFrame> pendingFrame_, sending_;
    FramePart sendingPart_;  // sending_'s header, and where its strips lie
    // The frame shown and those sent after it: over the socket one inflated, one waiting and
    // those asked for; over HTTP a frame inflated and the requests' (or two waiting and one on
    // its way), and one that came before a newer one, which the page drops.
    static constexpr size_t kFramesRemembered =
        std::max<size_t>(kMaxFramesAsked + 2, kMaxFrameRequests + 3);
    std::shared_ptr<const WireFrame> shown_[kFramesRemembered];
    uint32_t lastOffered_ = 0;
    uint32_t wanted_ = 0;  // frames the page has asked for and not yet been offered
    size_t textBytes_ = 0;
    size_t pendingSnapshots_ = 0;  // asked for and not yet written
    size_t snapshotBytes_ = 0;     // theirs, as made or as reserved
    size_t pendingCommands_ = 0;   // submitted and not yet answered
    bool loadPending_ = false;
    bool open_ = false;  // the handshake is written: messages may go
    bool writing_ = false;
    bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Impl& server)
        : stream_(std::move(socket)), server_(server), frameTimer_(server.io) {}
    ~HttpSession() { Trust(); }

    void Start() {
        place_ = server_.waiting.insert(server_.waiting.end(), this);
        waiting_ = true;
        Read();
    }

    // Closes a connection that has not shown the token, for a newer one.
    void Drop() {
        Trust();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    // Leaves the connections that wait for a token.
    void Trust() {
        if (!waiting_) return;
        waiting_ = false;
        server_.waiting.erase(place_);
    }

    void Read() {
        parser_.emplace();
        parser_->header_limit(kMaxRequestHeadBytes);
        // The page sends no bodies.
        parser_->body_limit(0);
        stream_.expires_after(kRequestHeadTime);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
    }

    void OnRead(beast::error_code error) {
        if (error) {
            // A request that breaks HTTP's rules is told so; after a time-out, a closed
            // connection or a drop there is nobody to tell.
            if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                error != http::error::end_of_stream) {
                const http::status status = error == http::error::header_limit
                                                ? http::status::request_header_fields_too_large
                                            : error == http::error::body_limit
                                                ? http::status::payload_too_large
                                                : http::status::bad_request;
                http::request<http::empty_body> unread;
                unread.version(11);
                Respond(unread, status, "text/plain", "bad request: " + error.message() + "\n");
                return;
            }
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        http::request<http::empty_body> request = parser_->release();
        const std::string_view target(request.target().data(), request.target().size());
        const auto host = request.find(http::field::host);
        const auto origin = request.find(http::field::origin);
        const ServerOptions& options = server_.options;
        // Which of two Hosts a proxy or the browser meant is not known: neither is taken.
        if (request.count(http::field::host) > 1) {
            Respond(request, http::status::bad_request, "text/plain",
                    "bad request: more than one Host\n");
            return;
        }
        if (host == request.end() ||
            !HostAllowed(std::string_view(host->value().data(), host->value().size()),
                         options.listen, server_.port)) {
            Respond(request, http::status::forbidden, "text/plain", "forbidden: unknown Host\n");
            return;
        }
        if (origin != request.end() &&
            !OriginAllowed(std::string_view(origin->value().data(), origin->value().size()),
                           options.listen, server_.port)) {
            Respond(request, http::status::forbidden, "text/plain", "forbidden: foreign Origin\n");
            return;
        }
        const bool reading =
            request.method() == http::verb::get || request.method() == http::verb::head;
        if (reading && PathOf(target) == kIconPath && !server_.icon.empty()) {
            Respond(request, http::status::ok, "image/png", server_.icon);
            return;
        }
        if (!TokenMatches(target, options.token)) {
            Respond(request, http::status::forbidden, "text/plain",
                    "forbidden: open the URL that kbacq view printed, with its token\n");
            return;
        }
        Trust();
        const std::string_view path = PathOf(target);
        if (websocket::is_upgrade(request)) {
            // Browsers always send the Origin of a WebSocket; a request without one is no page's.
            if (path != kWebSocketPath || origin == request.end()) {
                Respond(request, http::status::forbidden, "text/plain", "forbidden\n");
                return;
            }
            if (server_.sessions.size() >= kMaxClients) {
                Respond(request, http::status::service_unavailable, "text/plain",
                        "too many pages\n");
                return;
            }
            stream_.expires_never();
            server_.OnUpgrade(stream_.release_socket(), std::move(request));
            return;
        }
        if (!reading) {
            Respond(request, http::status::method_not_allowed, "text/plain",
                    "method not allowed\n");
            return;
        }
        if (path == kFramePath) {
            AwaitFrame(std::move(request));
            return;
        }
        for (const Asset& asset : Assets()) {
            if (path == asset.path) {
                std::string body(asset.body);
                // The page's own links carry the token (hexadecimal digits only) too.
                for (size_t at = body.find(kTokenMark); at != std::string::npos;
                     at = body.find(kTokenMark, at))
                    body.replace(at, std::strlen(kTokenMark), options.token);
                Respond(request, http::status::ok, asset.contentType, std::move(body));
                return;
            }
        }
        Respond(request, http::status::not_found, "text/plain", "not found\n");
    }

    // A frame request of a page's socket, `GET /frame?token=...&page=N`: answered with the
    // next frame that page has not been sent (the bytes of a binary frame message), or 204 when
    // none comes within kFramePollTime; 404 when no page is N, 429 when one of its requests
    // waits already. The frame's bytes are the ones every page is sent: the request holds a
    // reference to them, never a copy.
    void AwaitFrame(http::request<http::empty_body> request) {
        if (request.method() != http::verb::get) {
            Respond(request, http::status::method_not_allowed, "text/plain",
                    "method not allowed\n");
            return;
        }
        const std::string_view target(request.target().data(), request.target().size());
        const std::optional<uint64_t> number = QueryNumber(target, kFramePageKey);
        std::shared_ptr<WsSession> page;
        for (const auto& session : server_.sessions)
            if (number && session->PageId() == *number && session->Open()) page = session;
        if (!page) {
            Respond(request, http::status::not_found, "text/plain", "no such page\n");
            return;
        }
        if (const std::optional<uint64_t> frame = QueryNumber(target, kFrameNumberKey)) {
            SendPart(std::move(request), *page, *frame);
            return;
        }
        frameHead_ = QueryNumber(target, kFrameHeadKey) == 1u;
        const uint64_t ticket = server_.nextFrameTicket++;
        std::weak_ptr<HttpSession> weak = shared_from_this();
        frameRequest_ = std::move(request);
        frameWaiting_ = true;
        const bool waits = page->AwaitFrame(
            [weak](std::shared_ptr<const WireFrame> wire) {
                if (auto self = weak.lock()) self->SendFrame(std::move(wire));
            },
            ticket, frameHead_);
        if (!waits) {
            frameWaiting_ = false;
            Respond(frameRequest_, http::status::too_many_requests, "text/plain",
                    "busy: a frame request of this page waits\n");
            return;
        }
        if (!frameWaiting_) return;  // answered at once
        stream_.expires_never();
        frameTimer_.expires_after(kFramePollTime);
        std::weak_ptr<WsSession> weakPage = page;
        frameTimer_.async_wait(
            [self = shared_from_this(), weakPage, ticket](beast::error_code error) {
                if (error || !self->frameWaiting_) return;
                self->frameWaiting_ = false;
                if (auto p = weakPage.lock()) p->ForgetFrameRequest(ticket);
                self->Respond(self->frameRequest_, http::status::no_content, "text/plain", {});
            });
    }

    void SendFrame(std::shared_ptr<const WireFrame> wire) {
        if (!frameWaiting_) return;
        frameWaiting_ = false;
        frameTimer_.cancel();
        WritePart(frameRequest_, frameHead_ ? wire->Head() : wire->Whole(), wire);
    }

    // Strips of a frame this page was sent, for one of its workers: answered as soon as they
    // are deflated.
    void SendPart(http::request<http::empty_body> request, const WsSession& page, uint64_t number) {
        const std::string_view target(request.target().data(), request.target().size());
        std::shared_ptr<const WireFrame> wire = page.SentFrame(number);
        if (!wire) {
            Respond(request, http::status::not_found, "text/plain",
                    "frame " + std::to_string(number) + " is not one this page was sent\n");
            return;
        }
        const std::optional<uint64_t> first = QueryNumber(target, kFrameFirstKey);
        const std::optional<uint64_t> count = QueryNumber(target, kFrameCountKey);
        constexpr uint64_t kMaxStrips = std::numeric_limits<uint32_t>::max();
        if (!first || !count || *first > kMaxStrips || *count > kMaxStrips) {
            Respond(request, http::status::range_not_satisfiable, "text/plain",
                    "no such strips in frame " + std::to_string(number) + "\n");
            return;
        }
        partRequest_ = std::move(request);
        partWire_ = std::move(wire);
        partFirst_ = static_cast<uint32_t>(*first);
        partCount_ = static_cast<uint32_t>(*count);
        if (TrySendPart()) return;
        // Its strips are on their way: the encoder's progress answers it.
        stream_.expires_never();
        server_.partWaiters.push_back(weak_from_this());
        frameTimer_.expires_after(kFramePollTime);
        frameTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || !self->partWire_) return;
            self->partWire_.reset();
            self->Respond(self->partRequest_, http::status::not_found, "text/plain",
                          "the frame's strips did not come\n");
        });
    }

public:
    // The strips a worker waits for, when they are deflated (or will not be): true once
    // answered, or when nothing waits.
    bool TrySendPart() {
        if (!partWire_) return true;
        FramePart part;
        const WireFrame::Part state = partWire_->Strips(partFirst_, partCount_, &part);
        if (state == WireFrame::Part::kPending) return false;
        const std::shared_ptr<const WireFrame> wire = std::move(partWire_);
        partWire_.reset();
        frameTimer_.cancel();
        if (state == WireFrame::Part::kNone) {
            Respond(partRequest_,
                    wire->Failed() ? http::status::not_found : http::status::range_not_satisfiable,
                    "text/plain",
                    "no such strips in frame " + std::to_string(wire->frame->number) + "\n");
            return true;
        }
        WritePart(partRequest_, std::move(part), wire);
        return true;
    }

    // Whether this connection waits for strips of `wire`.
    bool WaitsFor(const std::shared_ptr<const WireFrame>& wire) const { return partWire_ == wire; }

private:
    // Strips as they lie in their frame, which `wire` keeps until they are written: however many
    // requests ask for them, none copies them.
    void WritePart(const http::request<http::empty_body>& request, FramePart part,
                   std::shared_ptr<const WireFrame> wire) {
        beast::error_code ignored;
        // The frame's last segment goes at once rather than after the client's delayed ack.
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        auto response =
            std::make_shared<http::response<http::empty_body>>(http::status::ok, request.version());
        SetHeaders(*response, "application/octet-stream");
        response->content_length(part.Size());
        const bool keepAlive = request.keep_alive();
        response->keep_alive(keepAlive);
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*response);
        auto body = std::make_shared<FramePart>(std::move(part));
        stream_.expires_after(kFrameWriteTime);
        http::async_write_header(
            stream_, *serializer,
            [self = shared_from_this(), response, serializer, body, wire = std::move(wire),
             keepAlive](beast::error_code error, size_t) {
                if (error) {
                    self->Written(error, keepAlive);
                    return;
                }
                asio::async_write(self->stream_, BuffersOf(*body),
                                  [self, body, wire, keepAlive](beast::error_code e, size_t) {
                                      self->Written(e, keepAlive);
                                  });
            });
    }

    template <class Response>
    static void SetHeaders(Response& response, const char* type) {
        response.set(http::field::server, "kbacq view");
        response.set(http::field::content_type, type);
        response.set(http::field::cache_control, "no-store");
        response.set("Content-Security-Policy", kContentSecurityPolicy);
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        response.set("X-Frame-Options", "DENY");
    }

    void Respond(const http::request<http::empty_body>& request, http::status status,
                 const char* type, std::string body) {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        SetHeaders(*response, type);
        const bool head = request.method() == http::verb::head;
        response->body() = std::move(body);
        response->prepare_payload();
        if (head) response->body().clear();
        // A long poll's "nothing yet" keeps its connection for the next ask, as a frame does.
        const bool keepAlive = (status == http::status::ok || status == http::status::no_content) &&
                               request.keep_alive();
        response->keep_alive(keepAlive);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keepAlive](beast::error_code error, size_t) {
                self->Written(error, keepAlive);
            });
    }

    void Written(beast::error_code error, bool keepAlive) {
        if (!error && keepAlive) {
            Read();
            return;
        }
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (!error) Linger();
    }

    // Reads what the client still sends until it closes, so that closing with bytes unread
    // does not reset the connection before the answer is read.
    void Linger() {
        stream_.expires_after(kLingerTime);
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code error, size_t) {
                                    if (!error) self->Linger();
                                });
    }

    beast::tcp_stream stream_;
    Impl& server_;
    beast::flat_buffer buffer_{kMaxRequestHeadBytes};
    std::optional<http::request_parser<http::empty_body>> parser_;
    asio::steady_timer frameTimer_;
    http::request<http::empty_body> frameRequest_;  // the frame request that waits
    bool frameWaiting_ = false;
    bool frameHead_ = false;  // the request waiting asks for the header alone
    // A worker's request for strips not yet deflated, and what it asks for.
    http::request<http::empty_body> partRequest_;
    std::shared_ptr<const WireFrame> partWire_;
    uint32_t partFirst_ = 0, partCount_ = 0;
    std::list<HttpSession*>::iterator place_;
    bool waiting_ = false;
    char drain_[512];
};

}  // namespace

void Impl::Accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (stopped) return;
        if (error) {
            // Most likely no descriptor is left: one held without a token is given up, and the
            // next try waits, so that a flood never keeps this thread busy.
            DropOldestWaiting();
            acceptRest.expires_after(kAcceptRest);
            acceptRest.async_wait([this](beast::error_code waited) {
                if (!waited && !stopped) Accept();
            });
            return;
        }
        // The newest connections are the likeliest to show the token soon: a page's request
        // comes with its connection.
        if (waiting.size() >= kMaxWaitingConnections) DropOldestWaiting();
        std::make_shared<HttpSession>(std::move(socket), *this)->Start();
        Accept();
    });
}

void Impl::DropOldestWaiting() {
    if (!waiting.empty()) waiting.front()->Drop();
}

void Impl::OnEncoded(const std::shared_ptr<const WireFrame>& wire) {
    if (stopped) return;
    latest = wire;
    // Offer starts a write at most and never closes a session, so the set itself can be walked
    // here, unlike in Broadcast.
    for (const auto& session : sessions) session->Offer(wire);
    UpdateWanted();
}

void Impl::OnTaken(const std::shared_ptr<const WireFrame>& wire) {
    if (stopped) return;
    latestTaken = wire;
    for (const auto& session : sessions) session->Offer(wire, true);
    UpdateWanted();
}

void Impl::OnProgress(const std::shared_ptr<const WireFrame>& wire) {
    for (auto waiter = partWaiters.begin(); waiter != partWaiters.end();) {
        const std::shared_ptr<HttpSession> session = waiter->lock();
        // Gone, answered or timed out already, or answered now: it waits no longer.
        const bool done = !session || session->WaitsFor(nullptr) ||
                          (session->WaitsFor(wire) && session->TrySendPart());
        waiter = done ? partWaiters.erase(waiter) : std::next(waiter);
    }
}

// Worked out anew from all sessions, so it must follow each change that can alter the answer: a
// "next", a frame offered, a page closed. With no page waiting the encoder takes no new frame to
// deflate.
void Impl::UpdateWanted() {
    bool wanted = false;
    for (const auto& session : sessions) wanted = wanted || session->Wants();
    encoder.SetWanted(wanted && !stopped);
}

void Impl::OnUpgrade(tcp::socket socket, http::request<http::empty_body> request) {
    auto session = std::make_shared<WsSession>(std::move(socket), *this);
    // The session joins the set before the handshake, so that it counts towards the page limit and
    // Stop can close it.
    sessions.insert(session);
    session->Start(std::move(request));
}

// Each page holds at most kMaxPendingSnapshots of these.
void Impl::QueueSnapshot(SnapshotJob job) {
    std::lock_guard<std::mutex> lock(snapshotMutex);
    snapshotJobs.push_back(std::move(job));
    snapshotWake.notify_all();
}

// Encodes each snapshot in memory with kbacq's own PNG writer, so that its bytes are those
// `grab` writes and nothing of it ever lies on a disk, and hands the bytes to the page.
void Impl::SnapshotLoop() {
    std::unique_lock<std::mutex> lock(snapshotMutex);
    for (;;) {
        snapshotWake.wait(lock, [this] { return snapshotQuit || !snapshotJobs.empty(); });
        if (snapshotQuit) return;
        SnapshotJob job = std::move(snapshotJobs.front());
        snapshotJobs.pop_front();
        lock.unlock();
        const std::vector<Himage> images = ImagesOf(*job.frame);
        const std::string name = FrameFileName(filePrefix, job.frame->number);
        std::string error;
        std::shared_ptr<std::vector<uint8_t>> message;
        try {
            std::vector<uint8_t> png;
            PngForm form;
            form.significantBits = options.sampleBits;
            if (EncodePng(images.data(), static_cast<int32_t>(images.size()), form, &png, &error)) {
                message = std::make_shared<std::vector<uint8_t>>(kSnapshotHeaderBytes +
                                                                 name.size() + png.size());
                std::memcpy(message->data(), kSnapshotMark, sizeof kSnapshotMark);
                PutU32(*message, kSnapshotIdAt, static_cast<uint32_t>(job.id));
                PutU32(*message, kSnapshotNumberAt, job.frame->number);
                PutU32(*message, kSnapshotNameBytesAt, static_cast<uint32_t>(name.size()));
                std::memcpy(message->data() + kSnapshotHeaderBytes, name.data(), name.size());
                std::memcpy(message->data() + kSnapshotHeaderBytes + name.size(), png.data(),
                            png.size());
            }
        } catch (const std::bad_alloc&) {
            message.reset();
            error = "not enough memory";
        }
        if (message) {
            asio::post(io, [session = job.session, message, reserved = job.reserved] {
                if (auto s = session.lock()) s->SendSnapshot(message, reserved);
            });
        } else {
            const std::string text = Dump({{"kind", kind::kRefused},
                                           {"id", job.id},
                                           {"text", "the snapshot could not be made: " + error}});
            asio::post(io, [session = job.session, text, reserved = job.reserved] {
                if (auto s = session.lock()) s->SnapshotFailed(text, reserved);
            });
        }
        lock.lock();
    }
}

ViewServer::ViewServer(ServerOptions options, std::string filePrefix)
    : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->filePrefix = SafeFileName(filePrefix);
    impl_->snapshotThread = std::thread([this] { impl_->SnapshotLoop(); });
}

// Waits for a snapshot under way. Run must have returned by then, as its handlers use what is
// destroyed here.
ViewServer::~ViewServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->snapshotMutex);
        impl_->snapshotQuit = true;
        impl_->snapshotWake.notify_all();
    }
    impl_->snapshotThread.join();
}

// Opens the listening socket without accepting yet. Each step runs only if those before it
// succeeded, so code still holds the first failure when the message is built.
bool ViewServer::Listen(std::string* error) {
    beast::error_code code;
    const asio::ip::address address = asio::ip::make_address(impl_->options.listen, code);
    if (code) {
        *error = "\"" + impl_->options.listen + "\" is no IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, impl_->options.port);
    impl_->acceptor.open(endpoint.protocol(), code);
    if (!code) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), code);
    if (!code) impl_->acceptor.bind(endpoint, code);
    if (!code) impl_->acceptor.listen(asio::socket_base::max_listen_connections, code);
    if (code) {
        *error = "cannot listen on " + impl_->options.listen + " port " +
                 std::to_string(impl_->options.port) + ": " + code.message();
        return false;
    }
    impl_->port = impl_->acceptor.local_endpoint().port();
    return true;
}

uint16_t ViewServer::Port() const { return impl_->port; }

// Needs a successful Listen, as the port is 0 before. An IPv6 address gets brackets to set its
// colons apart from the port's: "::1" becomes "[::1]".
std::string ViewServer::Url() const {
    const std::string& listen = impl_->options.listen;
    const bool v6 = listen.find(':') != std::string::npos;
    // A wildcard address is no place to browse to; its loopback is.
    std::string host = listen == "0.0.0.0" ? "127.0.0.1"
                       : listen == "::"    ? "[::1]"
                       : v6                ? "[" + listen + "]"
                                           : listen;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

void ViewServer::SetCamera(CameraSession* camera) { impl_->camera = camera; }

// Blocks the calling thread, which becomes the io thread; the pending accept keeps it running
// until Stop.
void ViewServer::Run() {
    impl_->Accept();
    impl_->io.run();
}

// May be called from another thread, as the work is posted. The flag goes up first, so that
// nothing new is accepted and each Close tells the encoder that no frame is wanted. The set is
// copied because Close erases from it. Stopping the context lets Run return without waiting for
// pending handlers.
void ViewServer::Stop() {
    asio::post(impl_->io, [impl = impl_.get()] {
        impl->stopped = true;
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        const auto sessions = impl->sessions;
        for (const auto& session : sessions) session->Close();
        impl->io.stop();
    });
}

// The encoder holds one waiting frame, so a newer one replaces it when deflating or the pages are
// slower than the camera.
void ViewServer::PublishFrame(std::shared_ptr<const Frame> frame) {
    impl_->encoder.Offer(std::move(frame));
}

// The text is built once, on the calling thread, and queued for each page on the io thread.
void ViewServer::Broadcast(Json message) {
    asio::post(impl_->io, [impl = impl_.get(), text = Dump(message)] {
        // A page that falls too far behind is closed, and so leaves the set.
        const auto sessions = impl->sessions;
        for (const auto& session : sessions) session->SendText(text);
    });
}

}  // namespace kbacq::view
