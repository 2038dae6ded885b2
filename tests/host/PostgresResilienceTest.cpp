// The PostgreSQL store when the server does not simply answer: a restart under an open store, a
// COMMIT cut off (its outcome learnt from the server, or kept unknown until it can be), a frozen
// backend, refusals by cause, an empty database left alone, the URI's search_path, idle
// connections released, and saves of many records sent in batches. Restarts and
// configuration changes run on a private cluster of the suite's own; the rest on the test
// cluster.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/database/model/EntityCatalog.h"
#include "host/database/model/Qualifier.h"
#include "host/database/postgres/PgConnection.h"
#include "host/database/postgres/PostgresDialect.h"
#include "host/database/postgres/PostgresStore.h"
#include "platform/runtime/RunLoop.h"
#include "tests/host/PostgresCluster.h"
#include "tests/host/PostgresTestDatabase.h"

using host::EntityCatalog;
using host::EntityDescription;
using host::PgConnection;
using host::PgFailure;
using host::PostgresStore;
using hosttest::PostgresCluster;
using hosttest::PostgresTestDatabase;
using hosttest::queryOn;
using platform::Status;
using platform::Value;
using Code = platform::Status::Code;

namespace {

const EntityDescription& resilienceEntity(const char* name) {
    return *EntityCatalog::shared().find(name);
}

// Attribute values of a record of `entity` named `name` (initial values otherwise).
std::vector<Value> namedValues(const EntityDescription& entity, const std::string& name, int64_t owner = 0) {
    std::vector<Value> values;
    for (const auto& attribute : entity.attributes) values.push_back(attribute.initialValue);
    values[*entity.slot("name")] = Value(name);
    if (entity.owner) values[entity.ownerKeySlot] = Value(owner);
    return values;
}

std::string withParameter(const std::string& uri, const std::string& parameter) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + parameter;
}

// The URI's sessions wait for the synchronous standby at commit (one "options" parameter: a
// second would replace the search_path).
std::string waitingForTheStandby(const std::string& uri) {
    std::string waiting = uri;
    const std::string options = "options=";
    waiting.insert(waiting.find(options) + options.size(), "-csynchronous_commit%3Don%20");
    return waiting;
}

// Short waits, so that a case with a server away takes seconds, not the default minute.
host::StoreFactory::Options quick() {
    host::StoreFactory::Options options;
    options.createSchema = true;
    options.connectAttempts = 30;
    options.reconnectDelay = std::chrono::milliseconds(50);
    options.connectTimeout = std::chrono::seconds(2);
    options.responseTimeout = std::chrono::seconds(20);
    options.idleRelease = std::chrono::milliseconds(0);
    return options;
}

std::shared_ptr<PostgresStore> openStore(const std::string& uri, const host::StoreFactory::Options& options) {
    auto store = PostgresStore::open(uri, options);
    EXPECT_TRUE(store) << store.status().message();
    return store ? *store : nullptr;
}

int64_t countOf(host::Store& store, const char* entityName) {
    const auto& entity = resilienceEntity(entityName);
    auto qualifier = host::Qualifier::compile(entity, "", {}, host::PostgresDialect::shared());
    auto counted = store.count(entity, *qualifier);
    EXPECT_TRUE(counted) << counted.status().message();
    return counted ? *counted : -1;
}

// One template in one save.
Status saveTemplate(host::Store& store, const std::string& name) {
    const auto& entity = resilienceEntity("CustomRecordSetDefinition");
    if (auto status = store.beginSave(); !status) return status;
    auto keys = store.allocateKeys(entity, 1);
    Status status =
        keys ? store.insertRecord(entity, keys->front(), namedValues(entity, name)) : keys.status();
    if (status) status = store.commitSave();
    if (!status) store.abandonSave();
    return status;
}

// Runs `act` on a thread once a backend of `application` shows in pg_stat_activity with
// `condition` (bounded), returning the thread to join.
std::thread whenBackend(const std::string& uri, const std::string& application, const std::string& condition,
                        std::function<void(const std::string& pid)> act) {
    return std::thread([=] {
        for (int i = 0; i < 200; ++i) {
            PGconn* c = PQconnectdb(uri.c_str());
            std::string pid;
            if (PQstatus(c) == CONNECTION_OK) {
                PGresult* r = PQexec(c, ("SELECT pid FROM pg_stat_activity WHERE application_name = '" +
                                         application + "' AND " + condition)
                                            .c_str());
                if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) pid = PQgetvalue(r, 0, 0);
                PQclear(r);
            }
            PQfinish(c);
            if (!pid.empty()) return act(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

// A cluster of the suite's own, which the cases may stop, start and reconfigure without touching
// the shared test cluster.
class PrivateCluster : public PostgresCluster {
public:
    PrivateCluster() : PostgresCluster("res") {
        if (start().empty()) return;
        // Commits of sessions asking for synchronous_commit = on wait for a standby that never
        // comes: the cases decide per session which commits wait.
        query("ALTER SYSTEM SET synchronous_standby_names = 'ghost'");
        query("ALTER SYSTEM SET synchronous_commit = 'local'");
        query("SELECT pg_reload_conf()");
    }
    // A fresh schema there with the tables, reached through the URI's search_path (made by a
    // store of its own: a COMMIT of a session waiting for the standby would never end).
    std::string freshSchema(const std::string& name) {
        query("DROP SCHEMA IF EXISTS " + name + " CASCADE; CREATE SCHEMA " + name);
        std::string schemaUri = withParameter(uri(), "options=-csearch_path%3D" + name);
        EXPECT_TRUE(PostgresStore::open(schemaUri, {.createSchema = true}));
        return schemaUri;
    }
};

class PostgresResilienceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() { s_cluster.reset(); }
    void SetUp() override { ZANDREL_REQUIRE_POSTGRES(); }
    PrivateCluster& cluster() {
        if (!s_cluster) s_cluster = std::make_unique<PrivateCluster>();
        if (s_cluster->uri().empty()) ADD_FAILURE() << "the private cluster did not start";
        return *s_cluster;
    }
    static inline std::unique_ptr<PrivateCluster> s_cluster;
};

TEST_F(PostgresResilienceTest, AnOpenStoreReadsAndSavesAgainAfterTheServerRestarts) {
    const std::string uri = cluster().freshSchema("restart");
    auto store = openStore(uri, quick());
    ASSERT_TRUE(store);
    ASSERT_TRUE(saveTemplate(*store, "Before"));

    // Between saves: the next read finds the server again.
    cluster().stop();
    cluster().start();
    EXPECT_EQ(countOf(*store, "CustomRecordSetDefinition"), 1);
    ASSERT_TRUE(saveTemplate(*store, "After"));

    // Inside a save: the save fails as unavailable with nothing written; the next one works.
    const auto& entity = resilienceEntity("CustomRecordSetDefinition");
    ASSERT_TRUE(store->beginSave());
    auto keys = store->allocateKeys(entity, 1);
    ASSERT_TRUE(keys);
    cluster().stop();
    cluster().start();
    Status status = store->insertRecord(entity, keys->front(), namedValues(entity, "Cut"));
    if (status) status = store->commitSave();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.code(), Code::Unavailable) << status.message();
    store->abandonSave();
    ASSERT_TRUE(saveTemplate(*store, "Again"));
    EXPECT_EQ(queryOn(uri, "SELECT string_agg(name, ',' ORDER BY pk) FROM \"CustomRecordSetDefinition\""),
              "Before,After,Again");
}

TEST_F(PostgresResilienceTest, ACommitCutOffIsReportedAsTheServerKnowsIt) {
    struct Case {
        const char* what;
        bool waitsForStandby;   // the store's commits wait for the synchronous standby
        const char* setup;      // SQL in the schema after the tables exist
        const char* waitingOn;  // the backend's state when it is cut off
        bool stored;
    };
    const Case cases[] = {
        // Committed locally, waiting for a synchronous standby: it is stored.
        {"committed", true, "", "wait_event = 'SyncRep'", true},
        // Cut off while a deferred trigger runs at commit: rolled back.
        {"aborted", false,
         "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(30); "
         "RETURN NULL; END $$; CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON \"CustomRecordSetDefinition\" "
         "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow()",
         "wait_event = 'PgSleep'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string application = std::string("cut_") + c.what;
        const std::string base = cluster().freshSchema(application);
        if (*c.setup) queryOn(base, c.setup);
        std::string uri = withParameter(base, "application_name=" + application);
        if (c.waitsForStandby) uri = waitingForTheStandby(uri);
        auto store = openStore(uri, quick());
        ASSERT_TRUE(store);
        std::thread cutter =
            whenBackend(cluster().uri(), application, c.waitingOn, [&](const std::string& pid) {
                queryOn(cluster().uri(), "SELECT pg_terminate_backend(" + pid + ")");
            });
        Status saved = saveTemplate(*store, "Cut");
        cutter.join();
        EXPECT_EQ(bool(saved), c.stored) << saved.message();
        if (!c.stored) {
            EXPECT_EQ(saved.code(), Code::Unavailable) << saved.message();
            EXPECT_NE(saved.message().find("not committed"), std::string::npos) << saved.message();
        }
        EXPECT_EQ(queryOn(uri, "SELECT count(*) FROM \"CustomRecordSetDefinition\""), c.stored ? "1" : "0");
        auto outcome = store->lastSaveOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome) << "no commit left to resolve";
    }
}

TEST_F(PostgresResilienceTest, AnUnknownCommitIsResolvedOnceTheServerAnswersAgain) {
    const std::string application = "unknown_commit";
    const std::string uri = waitingForTheStandby(
        withParameter(cluster().freshSchema(application), "application_name=" + application));
    auto options = quick();
    options.connectAttempts = 2;
    auto store = openStore(uri, options);
    ASSERT_TRUE(store);
    // The server goes away while the commit waits for its standby, and stays away.
    std::thread stopper = whenBackend(cluster().uri(), application, "wait_event = 'SyncRep'",
                                      [&](const std::string&) { cluster().stop(); });
    Status saved = saveTemplate(*store, "Maybe");
    stopper.join();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.code(), Code::Unknown) << saved.message();

    auto refused = store->beginSave();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.code(), Code::Unknown) << refused.message();
    auto unknown = store->lastSaveOutcome();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.status().code(), Code::Unknown);

    cluster().start();
    auto outcome = store->lastSaveOutcome();
    ASSERT_TRUE(outcome) << outcome.status().message();
    EXPECT_TRUE(*outcome) << "the commit reached the disk before the server stopped";
    ASSERT_TRUE(store->beginSave());
    store->abandonSave();
    EXPECT_EQ(queryOn(uri, "SELECT count(*) FROM \"CustomRecordSetDefinition\""), "1");
}

// A store on `db` counts the templates while its server backend is frozen (SIGSTOP), as a hung
// server would be; the backend goes on once the count has returned.
struct FrozenCount {
    std::shared_ptr<PostgresStore> store;  // null when the backend could not be frozen
    platform::Result<int64_t> counted = Status::error("not counted");
    std::chrono::steady_clock::duration took{};
};
FrozenCount countWithTheBackendFrozen(const PostgresTestDatabase& db, const std::string& application,
                                      const host::StoreFactory::Options& options) {
    FrozenCount frozen;
    auto store = openStore(withParameter(db.uri(), "application_name=" + application), options);
    if (!store) return frozen;
    const std::string pid =
        db.query("SELECT pid FROM pg_stat_activity WHERE application_name = '" + application + "'");
    EXPECT_FALSE(pid.empty());
    if (pid.empty() || kill(std::stoi(pid), SIGSTOP) != 0) {
        ADD_FAILURE() << "cannot freeze the backend " << pid;
        return frozen;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto& entity = resilienceEntity("CustomRecordSetDefinition");
    auto qualifier = host::Qualifier::compile(entity, "", {}, host::PostgresDialect::shared());
    frozen.counted = store->count(entity, *qualifier);
    frozen.took = std::chrono::steady_clock::now() - started;
    kill(std::stoi(pid), SIGCONT);
    frozen.store = store;
    return frozen;
}

TEST_F(PostgresResilienceTest, AFrozenBackendFailsWithinTheBoundAndSaysSo) {
    PostgresTestDatabase db;
    auto options = quick();
    options.responseTimeout = std::chrono::milliseconds(1500);
    options.slowNotice = std::chrono::milliseconds(300);
    std::vector<std::string> notices;
    options.waitingNotice = [&](const std::string& text) { notices.push_back(text); };
    auto frozen = countWithTheBackendFrozen(db, "frozen_" + std::to_string(getpid()), options);
    ASSERT_TRUE(frozen.store);
    ASSERT_FALSE(frozen.counted);
    EXPECT_EQ(frozen.counted.status().code(), Code::Unavailable);
    EXPECT_NE(frozen.counted.status().message().find("did not answer in time"), std::string::npos)
        << frozen.counted.status().message();
    EXPECT_NE(frozen.counted.status().message().find("synchronous standby"), std::string::npos);
    EXPECT_LT(frozen.took, std::chrono::seconds(4));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("waiting for the"), std::string::npos) << notices[0];
    // The next operation works on a new connection.
    EXPECT_EQ(countOf(*frozen.store, "CustomRecordSetDefinition"), 0);
}

// The person told "waiting for the database..." presses Ctrl-C: the wait ends at once (long
// before the response limit), the failure says so, and the store works again afterwards.
TEST_F(PostgresResilienceTest, APersonCanStopAWaitForAFrozenServer) {
    PostgresTestDatabase db;
    auto options = quick();
    options.slowNotice = std::chrono::milliseconds(200);
    uint64_t interrupts = 0;
    options.interrupts = [&] { return interrupts; };
    options.waitingNotice = [&](const std::string&) { ++interrupts; };  // Ctrl-C once told
    auto frozen = countWithTheBackendFrozen(db, "stopped_" + std::to_string(getpid()), options);
    ASSERT_TRUE(frozen.store);
    ASSERT_FALSE(frozen.counted);
    EXPECT_EQ(frozen.counted.status().code(), Code::Unavailable);
    EXPECT_NE(frozen.counted.status().message().find("stopped (Ctrl-C)"), std::string::npos)
        << frozen.counted.status().message();
    EXPECT_LT(frozen.took, options.responseTimeout / 2);
    EXPECT_EQ(countOf(*frozen.store, "CustomRecordSetDefinition"), 0);
}

TEST_F(PostgresResilienceTest, FailuresAreExplainedByTheirCause) {
    struct Case {
        const char* sqlState;
        const char* text;
        PgFailure cause;
        bool local;
        const char* says;
        bool suggestsPrivateCluster;
    };
    const Case cases[] = {
        {"53300", "sorry, too many clients already", PgFailure::TooManyClients, true, "max_connections",
         false},
        {"", "FATAL:  sorry, too many clients already", PgFailure::TooManyClients, true, "pooler", false},
        {"25006", "cannot execute INSERT in a read-only transaction", PgFailure::ReadOnly, true,
         "target_session_attrs=read-write", false},
        {"", "session is read-only", PgFailure::ReadOnly, false, "read-only standby", false},
        {"57P03", "the database system is starting up", PgFailure::StartingUp, true, "starting up", false},
        {"57P01", "terminating connection due to administrator command", PgFailure::ShuttingDown, true,
         "shutting down or was restarted", false},
        {"", "FATAL:  the database system is shutting down", PgFailure::ShuttingDown, true, "try again once",
         false},
        {"", "connection to server at \"127.0.0.1\", port 1 failed: Connection refused", PgFailure::Refused,
         true, "no PostgreSQL server runs", true},
        {"", "connection to server at \"db.example\", port 5432 failed: Connection refused",
         PgFailure::Refused, false, "listen_addresses", false},
        {"", "timeout expired", PgFailure::TimedOut, false, "frozen", false},
        {"23505", "duplicate key value violates unique constraint", PgFailure::None, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PgConnection::classify(c.sqlState, c.text), c.cause);
        const std::string said =
            PgConnection::explainFailure(c.cause, "database d on h:1 as u", c.local, c.text);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("scripts/pg-cluster") != std::string::npos, c.suggestsPrivateCluster) << said;
    }

    // Real refusals: no server on a local port, and a URI that cannot be read (its password
    // never shown).
    auto missing = PostgresStore::open("postgresql://zandrel@127.0.0.1:1/zandrel", quick());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.status().code(), Code::Unavailable);
    EXPECT_NE(missing.status().message().find("scripts/pg-cluster"), std::string::npos)
        << missing.status().message();
    for (const char* uri : {"postgresql://anna:s3cret@db.example/zandrel?password=s3cret&nonsense=1",
                            "host=db.example password=s3cret nonsense=1"}) {
        auto malformed = PostgresStore::open(uri, quick());
        ASSERT_FALSE(malformed);
        EXPECT_EQ(malformed.status().message().find("s3cret"), std::string::npos)
            << malformed.status().message();
        EXPECT_NE(malformed.status().message().find("***"), std::string::npos)
            << malformed.status().message();
    }
}

TEST_F(PostgresResilienceTest, AnEmptyDatabaseGetsTablesOnlyWhenAsked) {
    struct Case {
        bool createSchema;
        bool readOnly;
        bool opens;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "create " << c.createSchema << " read-only " << c.readOnly);
        PostgresTestDatabase db;
        auto options = quick();
        options.createSchema = c.createSchema;
        options.readOnly = c.readOnly;
        auto store = PostgresStore::open(db.uri(), options);
        EXPECT_EQ(bool(store), c.opens) << (store ? "" : store.status().message());
        if (!store) {
            EXPECT_NE(store.status().message().find("--init-demo"), std::string::npos);
        }
        EXPECT_EQ(db.query("SELECT count(*) FROM pg_tables WHERE schemaname = '" + db.schema() + "'") != "0",
                  c.opens);
    }
}

TEST_F(PostgresResilienceTest, TheSchemaNamedInTheUriHoldsTheTables) {
    PostgresTestDatabase db;
    auto store = openStore(db.uri(), quick());
    ASSERT_TRUE(store);
    ASSERT_TRUE(saveTemplate(*store, "Here"));
    EXPECT_EQ(db.query("SELECT schemaname FROM pg_tables WHERE tablename = 'CustomRecordSetDefinition' AND "
                       "schemaname = '" +
                       db.schema() + "'"),
              db.schema());
    EXPECT_EQ(queryOn(db.uri(),
                      "SELECT current_schema() || ':' || (SELECT name FROM \"CustomRecordSetDefinition\")"),
              db.schema() + ":Here");
}

TEST_F(PostgresResilienceTest, AnIdleStoreHoldsNoServerConnection) {
    auto& loop = platform::RunLoop::main();
    loop.resetForTesting();
    auto clock = std::make_shared<platform::VirtualClock>();
    loop.setClock(clock);
    PostgresTestDatabase db;
    const std::string application = "idle_" + std::to_string(getpid());
    auto options = quick();
    options.idleRelease = std::chrono::seconds(30);
    auto store = openStore(withParameter(db.uri(), "application_name=" + application), options);
    ASSERT_TRUE(store);
    // The server lets a closed connection's backend go shortly after the host closed it.
    auto connections = [&](const char* expected) {
        std::string count;
        for (int i = 0; i < 100; ++i) {
            count = db.query("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                             application + "'");
            if (count == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return count;
    };
    EXPECT_EQ(connections("1"), "1");
    // Not while a save is open.
    ASSERT_TRUE(store->beginSave());
    loop.advanceBy(std::chrono::seconds(31));
    EXPECT_TRUE(store->isConnected());
    store->abandonSave();
    loop.advanceBy(std::chrono::seconds(20));
    EXPECT_TRUE(store->isConnected()) << "used 20 s ago";
    loop.advanceBy(std::chrono::seconds(11));
    EXPECT_FALSE(store->isConnected());
    EXPECT_EQ(connections("0"), "0");
    // The next operation connects again.
    EXPECT_EQ(countOf(*store, "CustomRecordSetDefinition"), 0);
    EXPECT_EQ(connections("1"), "1");
    store.reset();
    loop.resetForTesting();
    loop.setClock(std::make_shared<platform::RealClock>());
}

TEST_F(PostgresResilienceTest, ManyRecordsGoInBatchesAndAFailingOneIsNamed) {
    PostgresTestDatabase db;
    auto store = openStore(db.uri(), quick());
    ASSERT_TRUE(store);
    const auto& templates = resilienceEntity("CustomRecordSetDefinition");
    const auto& fields = resilienceEntity("CustomRecordDefinition");
    db.exec(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.name = 'boom' THEN "
        "RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE "
        "INSERT ON \"CustomRecordDefinition\" FOR EACH ROW EXECUTE FUNCTION refuse()");
    struct Case {
        int records;
        int boomAt;  // -1: none
    };
    for (const Case& c : {Case{2500, -1}, Case{1500, 1234}, Case{3, 1}}) {
        SCOPED_TRACE(c.records);
        ASSERT_TRUE(store->beginSave());
        auto owner = store->allocateKeys(templates, 1);
        auto keys = store->allocateKeys(fields, size_t(c.records));
        ASSERT_TRUE(owner && keys);
        Status status = store->insertRecord(templates, owner->front(), namedValues(templates, "Owner"));
        for (int i = 0; i < c.records && status; ++i)
            status = store->insertRecord(
                fields, (*keys)[size_t(i)],
                namedValues(fields, i == c.boomAt ? "boom" : "f" + std::to_string(i), owner->front()));
        if (status) status = store->commitSave();
        if (!status) store->abandonSave();
        EXPECT_EQ(bool(status), c.boomAt < 0) << status.message();
        if (c.boomAt >= 0) {
            EXPECT_NE(status.message().find(fmt::format("<CustomRecordDefinition {} name=\"boom\">",
                                                        (*keys)[size_t(c.boomAt)])),
                      std::string::npos)
                << status.message();
            EXPECT_NE(status.message().find("refused by the test"), std::string::npos);
        }
    }
    EXPECT_EQ(db.query("SELECT count(*) FROM \"CustomRecordDefinition\""), "2500");
    EXPECT_EQ(db.query("SELECT count(*) FROM \"CustomRecordSetDefinition\""), "1");
}

}  // namespace
