#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace pbserver {

// A response body over bytes that are kept elsewhere (the browser build's table): a reply
// holds a reference to them, never a copy, so a thousand connections that fetched the same
// module hold one module between them.
struct SharedBody {
    using value_type = std::shared_ptr<const std::string>; // null: no body

    static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (sent_ || !body_ || body_->empty()) return boost::none;
            sent_ = true;
            return std::make_pair(const_buffers_type(body_->data(), body_->size()), false);
        }

      private:
        const value_type& body_;
        bool sent_ = false;
    };
};

} // namespace pbserver
