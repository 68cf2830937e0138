#include "velmora/application/message_bus.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

using domain::Json;

struct DashboardSummaryQuery
{
    std::string work_date;
};

struct EmployeeMarkingsQuery
{
    int employee_id = 0;
};

struct DetailedSummaryQuery : DashboardSummaryQuery
{
};

struct Command
{
    virtual ~Command() = default;
};

struct RenameCommand : Command
{
    std::string name;
};

template <typename Error, typename Body>
std::string error_text(Body body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(MessageBusTest, KeepsOneHandlerPerExactType)
{
    MessageBus bus;
    bus.register_handler<DashboardSummaryQuery>([](const DashboardSummaryQuery& query, OperationContext* context) {
        return Json{{"handler", "first"}, {"work_date", query.work_date}, {"with_context", context != nullptr}};
    });

    EXPECT_EQ(error_text<domain::ValueError>([&] {
                  bus.register_handler<DashboardSummaryQuery>(
                      [](const DashboardSummaryQuery&, OperationContext*) { return Json("second"); });
              }),
              "Ya existe un manejador para DashboardSummaryQuery");

    BasicOperationContext context("corr-1");
    EXPECT_EQ(bus.dispatch(DashboardSummaryQuery{"2025-03-10"}),
              (Json{{"handler", "first"}, {"work_date", "2025-03-10"}, {"with_context", false}}));
    EXPECT_EQ(bus.dispatch(DashboardSummaryQuery{"2025-03-11"}, &context),
              (Json{{"handler", "first"}, {"work_date", "2025-03-11"}, {"with_context", true}}));

    struct Case
    {
        const char* name;
        std::function<void()> dispatch;
        const char* message;
    };
    const Case cases[] = {
        {"type without handler",
         [&] { bus.dispatch(EmployeeMarkingsQuery{7}); },
         "No existe un manejador para EmployeeMarkingsQuery"},
        {"derived type does not reach its base's handler",
         [&] { bus.dispatch(DetailedSummaryQuery{}); },
         "No existe un manejador para DetailedSummaryQuery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text<domain::LookupError>(c.dispatch), c.message);
    }
}

TEST(MessageBusTest, DispatchesByTheDynamicTypeAndPropagatesHandlerErrors)
{
    MessageBus bus;
    bus.register_handler<RenameCommand>([](const RenameCommand& command, OperationContext*) {
        if (command.name.empty()) {
            throw domain::ValueError("El nombre es obligatorio.");
        }
        return Json(command.name);
    });

    RenameCommand rename;
    rename.name = "Planta norte";
    const Command& as_base = rename;
    EXPECT_EQ(bus.dispatch(as_base), Json("Planta norte"));
    EXPECT_EQ(error_text<domain::ValueError>([&] { bus.dispatch(RenameCommand{}); }), "El nombre es obligatorio.");

    Command plain;
    EXPECT_EQ(error_text<domain::LookupError>([&] { bus.dispatch(plain); }), "No existe un manejador para Command");
}

TEST(OperationContextTest, CancellationFromAnotherThreadStopsProgress)
{
    std::vector<std::pair<int, std::string>> reported;
    BasicOperationContext context(
        "job-9", [&](int value, const std::string& message) { reported.emplace_back(value, message); });
    context.report_progress(-5, "inicio");
    context.report_progress(150);
    EXPECT_FALSE(context.cancelled());
    EXPECT_NO_THROW(context.raise_if_cancelled());

    std::thread([&] { context.cancel(); }).join();

    EXPECT_TRUE(context.cancelled());
    EXPECT_EQ(error_text<TaskCancelledError>([&] { context.raise_if_cancelled(); }), "La operación fue cancelada");
    EXPECT_THROW(context.report_progress(50, "tarde"), TaskCancelledError);
    EXPECT_EQ(reported, (std::vector<std::pair<int, std::string>>{{0, "inicio"}, {100, ""}}));
    EXPECT_EQ(context.correlation_id(), "job-9");
}

} // namespace
} // namespace velmora::application
