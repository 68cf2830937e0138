#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora/application/operation_context.h"
#include "velmora/application/services/central/update_offer_protocol.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/support/blocking_call_probe.h"
#include "velmora/ui/shell/central_messages.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/periodic_central_work_boxes.h"

namespace velmora::test {

/// The facade's three steps, answered from a script; the worker thread calls it, so everything is locked. Without a
/// script it answers as an installation without a central link record.
class FakeCentralWork final : public ui::CentralWorkSource
{
public:
    /// Answers refresh number `run` (0-based); may throw to play a failing run.
    std::function<application::ControlSyncRefresh(int run)> refresh_answer;
    application::CentralQueueRun relay_answer{0, 0, "CHANNEL_NOT_CONFIGURED"};

    application::ControlSyncRefresh refresh_saved_channel(const std::optional<std::string>& after_revision,
                                                          int wait_seconds) override
    {
        int run = 0;
        {
            std::lock_guard lock(m_mutex);
            run = static_cast<int>(m_after_revisions.size());
            m_after_revisions.push_back(after_revision);
            m_waits.push_back(wait_seconds);
        }
        if (refresh_answer) {
            return refresh_answer(run);
        }
        return {false, "CHANNEL_NOT_CONFIGURED", std::nullopt};
    }
    application::CentralQueueRun process_private_relay_once(int limit) override
    {
        std::function<void()> relay;
        {
            std::lock_guard lock(m_mutex);
            m_relay_limits.push_back(limit);
            relay = on_relay;
        }
        if (relay) {
            relay();
        }
        return relay_answer;
    }
    /// Runs on the worker before the relay step answers; may throw to play a failing step.
    std::function<void()> on_relay;
    application::CentralQueueRun process_mobile_enrollment_claims() override
    {
        return {0, 0, "CHANNEL_NOT_CONFIGURED"};
    }
    void cancel_in_flight() override
    {
        std::function<void()> cancel;
        {
            std::lock_guard lock(m_mutex);
            ++m_cancels;
            cancel = on_cancel;
        }
        if (cancel) {
            cancel();
        }
    }
    /// Runs when the window asks to cut the requests in flight short.
    std::function<void()> on_cancel;
    int cancels() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancels;
    }

    int runs() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_after_revisions.size());
    }
    std::vector<std::optional<std::string>> after_revisions() const
    {
        std::lock_guard lock(m_mutex);
        return m_after_revisions;
    }
    std::vector<int> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    std::vector<int> relay_limits() const
    {
        std::lock_guard lock(m_mutex);
        return m_relay_limits;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::optional<std::string>> m_after_revisions;
    std::vector<int> m_waits;
    std::vector<int> m_relay_limits;
    int m_cancels = 0;
};

/// Reads and acknowledges on the worker that calls it; like the stored messages it stands for, each call counts as a
/// database call, so the GUI-thread guard sees one made on the UI thread.
class FakeCentralMessages final : public ui::CentralMessageSource
{
public:
    std::vector<ui::CentralMessageRow> messages;
    std::vector<std::string> acknowledged;
    std::vector<std::optional<std::int64_t>> actors;
    /// Ids the service no longer knows: acknowledging them is refused.
    std::set<std::string> withdrawn;

    std::vector<ui::CentralMessageRow> list_messages() override
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        return messages;
    }
    void acknowledge_message(const std::string& message_id, std::optional<std::int64_t> actor_user_id) override
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        if (withdrawn.count(message_id) > 0) {
            throw domain::ValueError("El mensaje central no existe");
        }
        acknowledged.push_back(message_id);
        actors.push_back(actor_user_id);
        for (auto& message : messages) {
            if (message.message_id == message_id) {
                message.acknowledged = true;
            }
        }
    }
};

/// Stored offers and a download the test scripts; the download runs on a worker. Listing counts as a database call,
/// as the stored offers it stands for.
class FakeUpdateOffers final : public application::UpdateOfferSource
{
public:
    std::vector<application::UpdateOfferRow> offers;
    /// Runs on the worker; the installer path by default.
    std::function<std::filesystem::path(application::OperationContext&)> download_answer;

    std::vector<application::UpdateOfferRow> list_update_offers() override
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        return offers;
    }
    std::filesystem::path download(const std::string& package_url,
                                   const std::string& package_sha256,
                                   application::OperationContext& context) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_downloads.emplace_back(package_url, package_sha256);
        }
        if (download_answer) {
            return download_answer(context);
        }
        return "/nonexistent/Horalis-setup.exe";
    }
    std::vector<std::pair<std::string, std::string>> downloads() const
    {
        std::lock_guard lock(m_mutex);
        return m_downloads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_downloads;
};

/// Records the boxes instead of showing them; notices answer from a queue (remind later without one). `on_box` runs
/// while a box would be open.
class RecordingCentralWorkBoxes final : public ui::CentralWorkBoxes
{
public:
    std::vector<ui::CentralMessageBoxContent> messages;
    std::vector<ui::UpdateNoticeContent> notices;
    std::vector<ui::UpdateNoticeChoice> answers;
    std::function<void()> on_box;

    void show_central_message(QWidget*, const ui::CentralMessageBoxContent& content) override
    {
        messages.push_back(content);
        if (on_box) {
            on_box();
        }
    }
    ui::UpdateNoticeChoice show_update_notice(QWidget*, const ui::UpdateNoticeContent& content) override
    {
        notices.push_back(content);
        if (on_box) {
            on_box();
        }
        if (answers.empty()) {
            return ui::UpdateNoticeChoice::RemindLater;
        }
        const ui::UpdateNoticeChoice answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

/// An offer row whose manifest payload holds the given members.
inline application::UpdateOfferRow make_offer(const std::string& update_id, domain::Json payload)
{
    application::UpdateOfferRow row;
    row.update_id = update_id;
    row.version = payload.value("version", std::string());
    row.channel = payload.value("channel", std::string("stable"));
    row.manifest =
        application::read_update_manifest(domain::Json{{"payload", std::move(payload)}, {"signature", "c2ln"}});
    return row;
}

} // namespace velmora::test
