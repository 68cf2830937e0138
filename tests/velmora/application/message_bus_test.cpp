/*
 * Tests the message bus and the operation context handed to its handlers. The bus picks a handler
 * by the dynamic type of a message and returns the result type named by the static type it was
 * passed as, so the sample messages below include bases, derived types and nested types that tell
 * these two apart. The tests cover normal answers, the refusals with their exact texts, and
 * cancellation of a context from another thread.
 */
#include "velmora/application/message_bus.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

/// An answer without a default constructor: the bus must hand over exactly what the handler built.
struct DayAnswer
{
    // Declaring this constructor removes the implicit default one, so a bus that first created an
    // empty result and then filled it would not compile.
    explicit DayAnswer(std::string text)
        : text(std::move(text))
    {}
    std::string text;
    bool with_context = false;
    std::thread::id thread;
};

struct SummaryQuery : BusMessageBase
{
    using Result = DayAnswer;
    // Needed by the derived query further down, which is created without a date.
    SummaryQuery() = default;
    explicit SummaryQuery(std::string work_date)
        : work_date(std::move(work_date))
    {}
    std::string work_date;
};

struct MarkingsQuery : BusMessageBase
{
    using Result = std::vector<int>;
    explicit MarkingsQuery(int employee_id)
        : employee_id(employee_id)
    {}
    int employee_id = 0;
};

// Inherits the result type but has no handler of its own, so a dispatch must fail instead of
// falling back to the handler of SummaryQuery.
struct DetailedSummaryQuery : SummaryQuery
{
};

struct Renamed
{
    std::string name;
};

// Does not use the bus's message base. The virtual destructor makes it polymorphic, and the
// assertions below confirm that this is enough for its derived command to be accepted.
struct Command
{
    using Result = Renamed;
    virtual ~Command() = default;
};

struct RenameCommand : Command
{
    std::string name;
};

// Hides the inherited result type with int. Passed as a Command it is asked for a Renamed, which
// its handler cannot give.
struct CountingCommand : Command
{
    using Result = int;
};

// A message without an answer. Its effect is visible only through the pointer, which the caller
// owns; the handler may change the number even though the message itself is const.
struct ArchiveCommand : BusMessageBase
{
    using Result = void;
    explicit ArchiveCommand(int* archived)
        : archived(archived)
    {}
    int* archived = nullptr;
};

// Gives a message whose name contains a template argument and a nested type, to check how error
// messages spell it.
template <typename Key>
struct Holder
{
    struct Query : BusMessageBase
    {
        using Result = int;
    };
};

// Without a virtual member C++ tells a message's type only from the reference it is passed through, so a derived
// message would reach its base's handler: such types are refused at compile time.
struct PlainQuery
{
    using Result = int;
};
struct PlainDerivedQuery : PlainQuery
{
};
// Checked while compiling, so a loosened concept breaks the build before any test runs.
static_assert(!BusMessage<PlainQuery>);
static_assert(!BusMessage<PlainDerivedQuery>);
static_assert(BusMessage<SummaryQuery> && BusMessage<DetailedSummaryQuery> && BusMessage<RenameCommand>);
static_assert(BusMessage<Holder<int>::Query>);

// Returns the text of the expected error type. Another standard exception comes back with a
// prefix, and no exception gives a fixed text, so a wrong error type fails the comparison even
// when its message is right.
template <typename Error, typename Body>
std::string error_text(Body body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& other) {
        return std::string("(other error) ") + other.what();
    }
    return "(no error)";
}

class MessageBusTest : public ::testing::Test
{
protected:
    MessageBusTest()
    {
        // Records the context and the thread it was called with, so the tests can see what the bus
        // passed on.
        m_bus.register_handler<SummaryQuery>([](const SummaryQuery& query, OperationContext* context) {
            DayAnswer answer("first " + query.work_date);
            answer.with_context = context != nullptr;
            answer.thread = std::this_thread::get_id();
            return answer;
        });
        m_bus.register_handler<RenameCommand>([](const RenameCommand& command, OperationContext*) {
            if (command.name.empty()) {
                throw domain::ValueError("El nombre es obligatorio.");
            }
            return Renamed{command.name};
        });
    }

    MessageBus m_bus;
};

TEST_F(MessageBusTest, AnswersTheTypedResultWithAndWithoutAContextOnTheCallersThread)
{
    BasicOperationContext context("corr-1");

    // The thread ids compared below show that the handler runs directly inside dispatch and not on
    // a worker.
    const DayAnswer without = m_bus.dispatch(SummaryQuery{"2025-03-10"});
    const DayAnswer with = m_bus.dispatch(SummaryQuery{"2025-03-11"}, &context);

    EXPECT_EQ(without.text, "first 2025-03-10");
    EXPECT_FALSE(without.with_context);
    EXPECT_EQ(with.text, "first 2025-03-11");
    EXPECT_TRUE(with.with_context);
    EXPECT_EQ(without.thread, std::this_thread::get_id());
    EXPECT_EQ(with.thread, std::this_thread::get_id());

    // The dynamic type decides: a command passed through its base reaches its own handler.
    RenameCommand rename;
    rename.name = "Planta norte";
    const Command& as_base = rename;
    EXPECT_EQ(m_bus.dispatch(as_base).name, "Planta norte");

    int archived = 0;
    // A separate bus, so this registration does not add to the handlers of the fixture.
    MessageBus commands;
    commands.register_handler<ArchiveCommand>(
        [](const ArchiveCommand& command, OperationContext*) { ++*command.archived; });
    commands.dispatch(ArchiveCommand{&archived});
    EXPECT_EQ(archived, 1);
}

TEST_F(MessageBusTest, RefusesWhatItCannotAnswer)
{
    // The name is left empty, which makes the fixture's handler throw its own error.
    const RenameCommand unnamed;
    const CountingCommand counting;
    struct Case
    {
        const char* name;
        std::function<void()> body;
        std::string message;
        // Each row carries its own catcher, because the expected error type is a template argument
        // and cannot be chosen from a plain value at run time.
        std::function<std::string(std::function<void()>)> caught;
    };
    const auto value_error = [](std::function<void()> body) {
        return error_text<domain::ValueError>(body);
    };
    const auto lookup_error = [](std::function<void()> body) {
        return error_text<domain::LookupError>(body);
    };
    const auto logic_error = [](std::function<void()> body) {
        return error_text<std::logic_error>(body);
    };
    // Types are named without their namespace but with enclosing class and template arguments, as
    // in Holder<int>::Query. The rows for a missing handler expect a lookup error, those for a
    // second registration a value error, and the mismatched result a logic error.
    const Case cases[] = {
        {"second handler of a type",
         [&] {
             m_bus.register_handler<SummaryQuery>(
                 [](const SummaryQuery&, OperationContext*) { return DayAnswer("second"); });
         },
         "Ya existe un manejador para SummaryQuery",
         value_error},
        {"type without handler",
         [&] { m_bus.dispatch(MarkingsQuery{7}); },
         "No existe un manejador para MarkingsQuery",
         lookup_error},
        {"derived type does not reach its base's handler",
         [&] { m_bus.dispatch(DetailedSummaryQuery{}); },
         "No existe un manejador para DetailedSummaryQuery",
         lookup_error},
        {"base of a handled type",
         [&] { m_bus.dispatch(Command{}); },
         "No existe un manejador para Command",
         lookup_error},
        {"handler error propagates unchanged",
         [&] { m_bus.dispatch(unnamed); },
         "El nombre es obligatorio.",
         value_error},
        {"handler answering another type than the base asks for",
         [&] {
             MessageBus bus;
             bus.register_handler<CountingCommand>([](const CountingCommand&, OperationContext*) { return 3; });
             // The handler is found by the real type, CountingCommand, and answers the int 3,
             // while the reference asks for a Renamed. The bus must report this mismatch rather
             // than convert or misread the value.
             const Command& as_base = counting;
             bus.dispatch(as_base);
         },
         "El manejador de CountingCommand no responde Renamed",
         logic_error},
        {"a nested type under a template is named whole",
         [&] { m_bus.dispatch(Holder<int>::Query{}); },
         "No existe un manejador para Holder<int>::Query",
         lookup_error},
        {"a nested type of a class is named whole",
         [&] {
             MessageBus bus;
             // The first registration succeeds and the second is refused. A fresh bus keeps the
             // fixture's own handlers unchanged.
             bus.register_handler<Holder<long>::Query>([](const Holder<long>::Query&, OperationContext*) { return 1; });
             bus.register_handler<Holder<long>::Query>([](const Holder<long>::Query&, OperationContext*) { return 2; });
         },
         "Ya existe un manejador para Holder<long>::Query",
         value_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.caught(c.body), c.message);
    }

    // The refused registration left the first handler in place.
    EXPECT_EQ(m_bus.dispatch(SummaryQuery{"2025-03-12"}).text, "first 2025-03-12");
}

TEST(OperationContextTest, CancellationFromAnotherThreadStopsProgress)
{
    std::vector<std::pair<int, std::string>> reported;
    BasicOperationContext context(
        "job-9", [&](int value, const std::string& message) { reported.emplace_back(value, message); });
    // Values outside 0 to 100 are clamped: -5 is reported as 0 and 150 as 100. A missing message
    // arrives as empty text.
    context.report_progress(-5, "inicio");
    context.report_progress(150);
    EXPECT_FALSE(context.cancelled());
    EXPECT_NO_THROW(context.raise_if_cancelled());

    // Joined at once, so the cancellation is complete and visible to this thread before the checks
    // below.
    std::thread([&] { context.cancel(); }).join();

    EXPECT_TRUE(context.cancelled());
    EXPECT_EQ(error_text<TaskCancelledError>([&] { context.raise_if_cancelled(); }), "La operación fue cancelada");
    // Reporting also acts as a cancellation point. It throws before calling the callback, so 50
    // does not appear in the list checked next.
    EXPECT_THROW(context.report_progress(50, "tarde"), TaskCancelledError);
    EXPECT_EQ(reported, (std::vector<std::pair<int, std::string>>{{0, "inicio"}, {100, ""}}));
    EXPECT_EQ(context.correlation_id(), "job-9");
}

} // namespace
} // namespace velmora::application
