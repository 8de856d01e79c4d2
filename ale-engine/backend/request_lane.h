// A request lane: the queue and thread that carry front-end requests to one
// service (backend_requests.cpp). The websocket thread queues under `lock`;
// the lane's thread takes them in order. `waiting` holds the connections
// whose reading stopped because this queue was full; the lane's thread hands
// them back to the websocket thread once the queue has drained to half.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backendmsg.pb.h"

namespace tavrel {

struct backend::request_job {
    websocketpp::connection_hdl hdl;
    BackendMsg msg;
};

struct backend::request_lane {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<request_job> jobs;
    std::vector<websocketpp::connection_hdl> waiting;
    bool stopping = false;
    std::thread thread;
};

}  // namespace tavrel
