/*
 * Checks the session state shared by the application: each change builds a new snapshot, returns
 * it and hands the same one to the listeners. The tests drive the setters and compare three views
 * of a change, namely the stored snapshot, the returned one and those the listeners received.
 * Others cover listeners that throw or unsubscribe while being called, and refused input that must
 * leave state and listeners untouched. Remembered interface values live beside the snapshot and
 * cause no notification.
 */
#include "velmora/application/session_state.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

// Collects log messages in memory so a test can read what was logged. Both methods take the mutex,
// because a handler on the root logger may be called from whichever thread logs.
class CapturingHandler : public diagnostics::LogHandler
{
public:
    std::vector<std::string> messages()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can inspect it while logging goes on.
        return m_messages;
    }

protected:
    void emit(const diagnostics::LogRecord& record) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(record.message);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Builds an expected snapshot from the defaults plus the given change, so a case names only the
// fields that should differ and the comparison still covers the rest.
SessionSnapshot with(const std::function<void(SessionSnapshot&)>& change)
{
    SessionSnapshot snapshot;
    change(snapshot);
    return snapshot;
}

TEST(ApplicationSessionStateTest, EachChangeReplacesTheSnapshotAndNotifies)
{
    using Ops = std::function<void(ApplicationSessionState&, std::vector<SessionSnapshot>&)>;
    // Operations push each returned snapshot into the vector, which is later matched one to one
    // with the notifications. A call whose result is not pushed would make the two lists differ.
    struct Case
    {
        const char* name;
        Ops operations;
        SessionSnapshot expected;
    };
    const SessionUser user{3, "ana", "Ana Ruiz", "SUPERVISOR", "FEMENINO", "s-1", std::nullopt, false};
    const Case cases[] = {
        {"blank company name gives the default and no code keeps the old one",
         [](auto& state, auto& returned) {
             // The code is trimmed to "PS-01". The second call passes no code, which keeps it,
             // while its blank name restores the default.
             returned.push_back(state.set_company("Planta Sur", " PS-01 "));
             returned.push_back(state.set_company("   "));
         },
         with([](auto& s) { s.company_code = "PS-01"; })},
        {"an empty code clears the old one",
         [](auto& state, auto& returned) {
             returned.push_back(state.set_company("Planta Sur", "PS-01"));
             // An explicit empty code differs from an omitted one: it clears what was stored.
             returned.push_back(state.set_company(" Norte ", ""));
         },
         with([](auto& s) { s.company_name = "Norte"; })},
        {"synchronization is upper-cased and empty means idle",
         [](auto& state, auto& returned) {
             returned.push_back(state.set_synchronization("retry_pending"));
             returned.push_back(state.set_synchronization("synchronized"));
             returned.push_back(state.set_synchronization(""));
         },
         SessionSnapshot{}},
        {"synchronization stored upper case",
         [](auto& state, auto& returned) { returned.push_back(state.set_synchronization("retry_pending")); },
         with([](auto& s) { s.synchronization = "RETRY_PENDING"; })},
        {"connectivity by text and by member",
         [](auto& state, auto& returned) {
             // The third call sets the value already held and still has to notify, as the number
             // of notices is compared with the number of calls.
             returned.push_back(state.set_connectivity("OFFLINE"));
             returned.push_back(state.set_connectivity(ConnectivityState::ONLINE));
             returned.push_back(state.set_connectivity("ONLINE"));
         },
         with([](auto& s) { s.connectivity = ConnectivityState::ONLINE; })},
        {"jobs are kept sorted and unique; finishing an unknown one still notifies",
         [](auto& state, auto& returned) {
             // Five calls give five notices though only two change the list: " a " is trimmed and
             // sorted before "b", the second "b" is a duplicate, the blank key adds nothing, and
             // "c" was not running.
             returned.push_back(state.task_started("b"));
             returned.push_back(state.task_started(" a "));
             returned.push_back(state.task_started("b"));
             returned.push_back(state.task_started("   "));
             returned.push_back(state.task_finished("c"));
         },
         with([](auto& s) {
             s.active_jobs = {"a", "b"};
         })},
        {"finishing a job removes the trimmed key",
         [](auto& state, auto& returned) {
             returned.push_back(state.task_started("dashboard.refresh"));
             returned.push_back(state.task_started("sync.control"));
             returned.push_back(state.task_finished(" dashboard.refresh "));
         },
         with([](auto& s) { s.active_jobs = {"sync.control"}; })},
        {"closing, then closed empties the jobs",
         [](auto& state, auto& returned) {
             // The job is left unfinished on purpose, so the empty list at the end can only come
             // from the closing calls.
             returned.push_back(state.task_started("backup.run"));
             returned.push_back(state.begin_closing());
             returned.push_back(state.mark_closed());
         },
         with([](auto& s) { s.closing = ClosingState::CLOSED; })},
        {"sign in keeps a copy of the record",
         [&user](auto& state, auto& returned) { returned.push_back(state.authenticate(user)); },
         with([&user](auto& s) { s.user = user; })},
        {"clearing the user",
         [&user](auto& state, auto& returned) {
             returned.push_back(state.authenticate(user));
             returned.push_back(state.clear_user());
         },
         SessionSnapshot{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationSessionState state;
        std::vector<SessionSnapshot> notified;
        // The returned unsubscriber is dropped here, and the listener still gets its notices:
        // discarding it does not end the registration.
        state.subscribe([&notified](const SessionSnapshot& snapshot) { notified.push_back(snapshot); });
        std::vector<SessionSnapshot> returned;

        c.operations(state, returned);

        EXPECT_EQ(state.snapshot(), c.expected);
        EXPECT_EQ(returned.back(), c.expected);
        EXPECT_EQ(notified, returned) << "every change notifies once with the snapshot it returns";
    }
}

TEST(ApplicationSessionStateTest, SynchronizationTextIsUpperCasedWholly)
{
    struct Case
    {
        const char* given;
        const char* stored;
    };
    // The accented and ß cases need Unicode-aware upper-casing. A byte-by-byte conversion would
    // leave "ó" as it is, and "ß" grows into two letters. Blank text, tabs included, becomes
    // "IDLE".
    const Case cases[] = {
        {" retry_pending ", "RETRY_PENDING"},
        {"sincronización", "SINCRONIZACIÓN"},
        {"en revisión ñ", "EN REVISIÓN Ñ"},
        {"straße", "STRASSE"},
        {" \t", "IDLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ApplicationSessionState state;
        EXPECT_EQ(state.set_synchronization(c.given).synchronization, c.stored);
        EXPECT_EQ(state.snapshot().synchronization, c.stored);
    }
}

TEST(ApplicationSessionStateTest, RefusedConnectivityTextChangesNothing)
{
    ApplicationSessionState state;
    // Starts from DEGRADED, set before subscribing, so a refused text that reset the value would
    // be seen and this first change is not counted.
    state.set_connectivity(ConnectivityState::DEGRADED);
    int notices = 0;
    state.subscribe([&notices](const SessionSnapshot&) { ++notices; });

    // Connectivity text must match exactly, unlike synchronization text: lower-case "online" is
    // refused instead of being converted, and an empty text has no default.
    for (const char* text : {"online", "LOST", ""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(state.set_connectivity(text), domain::ValueError);
    }

    EXPECT_EQ(state.snapshot().connectivity, ConnectivityState::DEGRADED);
    EXPECT_EQ(notices, 0);
}

TEST(ApplicationSessionStateTest, FailingOrLeavingListenersDoNotStopTheOthers)
{
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    ApplicationSessionState state;
    std::vector<std::string> calls;
    state.subscribe([&calls](const SessionSnapshot&) {
        calls.push_back("throws");
        throw std::runtime_error("listener broke");
    });
    // Declared before it is assigned because the listener captures it by reference and calls it
    // from inside its own notification. The list of listeners thus changes while it is being
    // walked, and the ones after it must still be called.
    ApplicationSessionState::Unsubscribe leave;
    leave = state.subscribe([&calls, &leave](const SessionSnapshot&) {
        calls.push_back("leaves");
        leave();
    });
    state.subscribe([&calls](const SessionSnapshot&) {
        calls.push_back("throws a non-standard value");
        // An int does not derive from std::exception, so catching only that type would let it
        // escape and stop the later listeners.
        throw 7;
    });
    state.subscribe([&calls, &state](const SessionSnapshot& snapshot) {
        // Reading the state from within a listener must not block, and must already show the new
        // company, the same as in the snapshot passed in.
        calls.push_back("reads " + state.snapshot().company_name + " / " + snapshot.company_name);
    });

    const SessionSnapshot first = state.set_company("Acme");
    const SessionSnapshot second = state.set_company("Beta");
    // Removed before the checks, since the handler is registered for the whole process and a
    // failed ASSERT leaves the test at once.
    diagnostics::remove_root_handler(capture);

    EXPECT_EQ(first.company_name, "Acme");
    EXPECT_EQ(second.company_name, "Beta");
    // Four calls for "Acme" and three for "Beta": the leaving listener is gone by the second
    // change, while the two that throw stay registered.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"throws",
                                        "leaves",
                                        "throws a non-standard value",
                                        "reads Acme / Acme",
                                        "throws",
                                        "throws a non-standard value",
                                        "reads Beta / Beta"}));
    const auto logged = capture->messages();
    // Two listeners throw on each of two changes, which makes four messages. A standard exception
    // is logged with its type and text, other values with the type alone.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], "application_session_state.listener_failed error=runtime_error: listener broke");
    EXPECT_EQ(logged[1], "application_session_state.listener_failed error=int");
}

TEST(ApplicationSessionStateTest, UnsubscribeRemovesOneRegistrationOnly)
{
    auto state = std::make_unique<ApplicationSessionState>();
    int notices = 0;
    const auto listener = [&notices](const SessionSnapshot&) {
        ++notices;
    };
    // The same callable is registered twice, so removal has to go by registration and not by
    // comparing listeners.
    const auto first = state->subscribe(listener);
    state->subscribe(listener);

    first();
    // The repeated call must do nothing. If it removed another entry, the second registration
    // would be lost and the count below would be 0.
    first();
    state->begin_closing();
    EXPECT_EQ(notices, 1);

    state.reset();
    first(); // harmless once the state is gone
}

TEST(ApplicationSessionStateTest, RemembersInterfaceValuesUnderTrimmedKeys)
{
    ApplicationSessionState state;
    int notices = 0;
    state.subscribe([&notices](const SessionSnapshot&) { ++notices; });

    const domain::LocalDate day{2025, 3, 10};
    const domain::LocalDateTime moment = domain::make_date_time(2025, 3, 10, 8, 0, 0);
    // Keys are trimmed both when storing and when reading: " fecha " is found as "fecha", and "
    // events_manual" finds "events_manual".
    state.remember_ui_value(" fecha ", day);
    state.remember_ui_value("events_manual", moment);

    EXPECT_EQ(state.recall_ui_date("fecha"), day);
    EXPECT_EQ(state.recall_ui_moment("  events_manual"), moment);
    EXPECT_EQ(state.recall_ui_moment("fecha"), std::nullopt) << "a day is not read as a moment";
    EXPECT_EQ(state.recall_ui_date("events_manual"), std::nullopt) << "nor a moment as a day";
    EXPECT_EQ(state.recall_ui_date("never"), std::nullopt);
    state.remember_ui_value("fecha", moment);
    EXPECT_EQ(state.recall_ui_moment("fecha"), moment) << "a new value replaces the old one";
    // A try block is used instead of EXPECT_THROW so the message can be checked too; ADD_FAILURE
    // reports the case where nothing is thrown.
    try {
        state.remember_ui_value("  ", day);
        ADD_FAILURE() << "a blank key must be refused";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "La memoria visual requiere una clave");
    }
    EXPECT_EQ(notices, 0);
    // Remembered values are no part of the snapshot, so it still equals the default one.
    EXPECT_EQ(state.snapshot(), SessionSnapshot{});
}

} // namespace
} // namespace velmora::application
