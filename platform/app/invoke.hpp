// One page-to-native command call as a command handler sees it, with the means to answer the page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/access/command_access_table.hpp"
#include "platform/ipc/invoke_body.hpp"

namespace vildra::app {

class AppHandle;

using ipc::InvokeBody;

// Answers the page once: resolve fulfils the page's promise, reject rejects it. Later answers are ignored.
class InvokeResolver {
public:
    using Answer = std::function<void(bool ok, const nlohmann::json& value)>;
    explicit InvokeResolver(Answer answer) : m_answer(std::make_shared<Answer>(std::move(answer))) { }

    void resolve(const nlohmann::json& value) const { answer(true, value); }
    void reject(const nlohmann::json& value) const { answer(false, value); }

private:
    void answer(bool ok, const nlohmann::json& value) const
    {
        if (*m_answer) {
            auto once = std::move(*m_answer);
            *m_answer = nullptr;
            once(ok, value);
        }
    }
    std::shared_ptr<Answer> m_answer;
};

struct InvokeMessage {
    std::string command;
    InvokeBody body;
};

struct Invoke;

// The application's command handler: returns false, without answering, for a command it does not know.
using CommandHandler = std::function<bool(const AppHandle& app, const Invoke& invoke)>;

struct Invoke {
    InvokeMessage message;
    InvokeResolver resolver;
    // The grants of the command permission table that admitted the call, in table order; a command
    // that reads scopes finds their scope references here.
    std::vector<access::CommandGrant> grants;
};

}  // namespace vildra::app
