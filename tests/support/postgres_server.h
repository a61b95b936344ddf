// A PostgreSQL server of the test's own, from the Debian postgresql package: initdb into a
// temporary folder, run by an unprivileged user when the tests run as root (the server refuses
// root), listening on a free port of 127.0.0.1 only, with password authentication for TCP
// connections, so that a wrong password is really refused. The server is a child of the test
// and dies with it. Role `station` (password kPassword) owns database `line`, as the README sets
// a line up.
#pragma once

#include "tests/support/temp_files.h"

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// A port of 127.0.0.1 that nothing listens on now.
int freeLocalPort();

class PostgresServer {
  public:
    static constexpr char kPassword[] = "line-secret";

    PostgresServer(); // makes the cluster and starts it; see problem()
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty while all went well, else what failed (with the server's log).
    const std::string& problem() const { return problem_; }
    // The package's programs are not installed: the reason to skip.
    bool missing() const { return missing_; }

    int port() const { return port_; }
    // postgresql://station:PASSWORD@127.0.0.1:PORT/line
    std::string address(const std::string& password = kPassword) const;

    // Fast shutdown (open connections are ended) and a new start on the same port.
    bool stop();
    bool start();
    bool running() const { return pid_ > 0; }

    // Runs sql as the superuser in database db over the local socket. Empty when it went
    // through, else the error; *value: the first row's first column.
    std::string admin(const std::string& sql, std::string* value = nullptr,
                      const std::string& db = "line");

  private:
    void drain(int fd);

    TempDir dir_;
    std::string bin_; // the folder of initdb and postgres
    std::string problem_;
    bool missing_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string log_;
    bool ready_ = false;
    bool ended_ = false;
};

} // namespace testsupport
