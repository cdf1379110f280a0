// The built-in web server against real clients (curl, socat) and raw sockets on loopback.
#include "TestSupport.h"
#include "WebSupport.h"

#include "net/ServerStatus.h"
#include "net/WebServer.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "platform/Clock.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <sys/syscall.h>

using webtest::RawRequest;
using webtest::ServerFixture;

namespace {

// Thursday 17 Dec 2026 08:05:09 UTC, and a file written Thursday 3 Dec 2026 07:04:05 UTC.
constexpr std::time_t kNow = 1797494709;
constexpr std::time_t kModified = 1796281445;
const std::string kDateLine = "Date:Thu, 17 Dec 2026 08:05:09 GMT\r\n";
const std::string kModifiedLine = "Last-modified: Thr, 3 Dec 2026 7:4:5 GMT\r\n";
const std::string kNotFound = "HTTP/1.0 404 Requested file not found\r\n\r\n";

std::string Header200(const std::string& type, size_t length)
{
    return "HTTP/1.0 200 OK\r\n" + kDateLine + "Server: Morvath Software WWW Server\r\n" + "MIME-verion: 1.0\r\n" +
           "Content-type: " + type + "\r\n" + kModifiedLine + "Content-length: " + std::to_string(length) +
           "\r\n\r\n";
}

void Touch(const std::string& path, std::time_t mtime)
{
    timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::string Sha256(const std::string& path)
{
    std::string out;
    test::Run("sha256sum '" + path + "' | cut -d' ' -f1", &out);
    return out;
}

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(webtest::HaveTool("curl")) << "curl is needed";
        ASSERT_TRUE(webtest::HaveTool("socat")) << "socat is needed";
        m_clock.SetEpoch(kNow);
        plat::SetClock(&m_clock);
        g_strServerStatus.Clear();
        g_strServerStatus.SetReceiver(&m_counter);
        m_page = "<html><body>ping list</body></html>\n";
        Put("page.htm", m_page);
        Put("default.shtml", "<html><body>default</body></html>\n");
        Put("pingfail.htm", "fails\n");
        Put("report.Htm", "r\n");
        Put("noext", "n\n");
        m_server = std::make_unique<ServerFixture>(m_dir.path());
        ASSERT_GT(m_server->port(), 0);
    }
    void TearDown() override
    {
        m_server.reset();
        g_strServerStatus.SetReceiver(nullptr);
        plat::SetClock(nullptr);
    }
    void Put(const std::string& name, const std::string& data)
    {
        test::WriteFile(m_dir.file(name), data);
        Touch(m_dir.file(name), kModified);
    }
    int port() const { return m_server->port(); }
    std::string Socat(const std::string& request) { return webtest::Socat(port(), request, m_work.path()); }

    test::TempDir m_dir;   // the web root
    test::TempDir m_work;  // requests and downloads
    plat::FakeClock m_clock;
    webtest::StatusCounter m_counter;
    std::unique_ptr<ServerFixture> m_server;
    std::string m_page;
};

// ---------------------------------------------------------------- the texts

TEST(WebTexts, ParseMethodFindsTheFirstNameInOrder)
{
    const std::pair<const char*, int> cases[] = {
        {"GET", METHOD_GET},       {"get", METHOD_GET},         {"TARGET", METHOD_GET},
        {"HEAD", METHOD_HEAD},     {"POST", METHOD_POST},       {"PUT", METHOD_PUT},
        {"PLACE", METHOD_PLACE},   {"REPLACE", METHOD_PLACE},   {"DELETE", METHOD_DELETE},
        {"GETPOST", METHOD_GET},   {"POSTGET", METHOD_GET},     {"OPTIONS", METHOD_NONE},
        {"", METHOD_NONE},         {"CONNECT", METHOD_NONE},
    };
    for (const auto& [word, code] : cases)
        EXPECT_EQ(CWebServerThread::ParseMethod(word), code) << word;
}

TEST(WebTexts, MapRequestPath)
{
    struct Case {
        const char* path;
        int result;
        const char* name;
    };
    const Case cases[] = {
        {"/", 0, "/srv/default.shtml"},
        {"\\", 0, "/srv/default.shtml"},
        {"/pingfail.htm", 0, "/srv/pingfail.htm"},
        {"\\sub\\a.htm", 0, "/srv/sub/a.htm"},
        {"a.htm", 0, "/srv/a.htm"},
        {"/../x", 1, ""},
        {"/a..b", 1, ""},
        {"..", 1, ""},
        {"/.default.shtml.tmp", 1, ""},  // dot-files: the temporary files of atomic writes
        {"/sub/.x", 1, ""},
        {"\\sub\\.x", 1, ""},
        {"/./page.htm", 1, ""},
        {"/a.b/c.htm", 0, "/srv/a.b/c.htm"},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(CWebServerThread::MapRequestPath(name, "/srv/", c.path), c.result) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    std::string name;
    EXPECT_NE(CWebServerThread::MapRequestPath(name, "", "/page.htm"), 0) << "no root: nothing is served";
    std::string longPath = "/" + std::string(256, 'a');
    EXPECT_NE(CWebServerThread::MapRequestPath(name, "/srv/", longPath), 0) << "longer than 260 in all";
    EXPECT_EQ(CWebServerThread::MapRequestPath(name, "/srv/", "/" + std::string(255, 'a')), 0);
}

TEST(WebTexts, ContentTypes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/r/a.htm", "text/html"},          {"/r/report.Htm", "text/html"},
        {"/r/a.HTML", "text/html"},         {"/r/default.shtml", "text/html"},
        {"/r/a.shtm", "text/html"},         {"/r/a.txt", "text/text"},
        {"/r/a.gif", "image/gif"},          {"/r/a.jpg", "image/jpeg"},
        {"/r/a.jpeg", "image/jpeg"},        {"/r/a.bmp", "image/xbitmap"},
        {"/r/a.zip", "application/octet-stream"}, {"/r/a.exe", "application/octet-stream"},
        {"/r/a.doc", "application/msword"}, {"/r/a.au", "audio/au"},
        {"/r/a.wav", "audio/wav"},          {"/r/a.mpeg", "video/mpeg"},
        {"/r/a.mpg", "video/mpeg"},         {"/r/a.avi", "video/x-msvideo"},
        {"/r/noext", "application/octet-stream"}, {"/r.d/noext", "application/octet-stream"},
        {"/r/a.png", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_STREQ(CWebServerThread::GetMimeType(name), type) << name;
    std::string longExt = "/r/a." + std::string(60, 'h');
    EXPECT_STREQ(CWebServerThread::GetMimeType(longExt), "application/octet-stream");
}

TEST(WebTexts, DateTexts)
{
    EXPECT_EQ(CWebServerThread::FormatDate(kNow), "Thu, 17 Dec 2026 08:05:09 GMT");
    EXPECT_EQ(CWebServerThread::FormatLastModified(kModified), "Thr, 3 Dec 2026 7:4:5 GMT");
    EXPECT_EQ(CWebServerThread::FormatDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(WebTexts, RootDirectory)
{
    CWebServer server;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(server.GetRootDirectory(), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/"));
    EXPECT_EQ(server.SetRootDirectory(nullptr), 106);
    EXPECT_EQ(server.SetRootDirectory("/srv/www"), 0);
    EXPECT_EQ(server.GetRootDirectory(), "/srv/www/");
    EXPECT_EQ(server.SetRootDirectory("/srv/x/"), 0);
    EXPECT_EQ(server.GetRootDirectory(), "/srv/x/");
    EXPECT_EQ(server.SetRootDirectory(("/" + std::string(258, 'd')).c_str()), 0) << "259 characters and the slash";
    // A root that would be cut is refused, and no earlier one is kept in its place.
    EXPECT_EQ(server.SetRootDirectory(("/" + std::string(259, 'd')).c_str()), 105);
    EXPECT_EQ(server.GetRootDirectory(), "");
}

// A refused root is a listen failure: the frame shows "HTTP  Failed", and nothing is served
// from the working directory or "/" instead.
TEST(WebServerListen, ARefusedRootIsAListenFailure)
{
    test::TempDir dir;
    test::WriteFile(dir.file("page.htm"), "cwd page\n");
    CWebServer server;
    ASSERT_EQ(server.SetRootDirectory(("/" + std::string(300, 'r')).c_str()), 105);
    EXPECT_NE(server.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 0);
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.StartAcceptThread(), 1);
    EXPECT_EQ(server.SetRootDirectory(dir.path().c_str()), 0);
    EXPECT_EQ(server.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 0) << "a root taken again listens";
}

// A working directory too long for a root leaves a new server without one, not with "/".
TEST(WebServerListen, ATooLongWorkingDirectoryGivesNoRoot)
{
    test::TempDir base;
    std::string deep = base.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(60, 'w');
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    {
        CWebServer server;
        EXPECT_EQ(server.GetRootDirectory(), "");
        EXPECT_NE(server.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 0);
    }
    ASSERT_EQ(::chdir(old), 0);
}

// ---------------------------------------------------------------- GET and HEAD

TEST_F(WebServerTest, GetSendsTheReplyLinesInOrderAndTheFile)
{
    EXPECT_EQ(Socat("GET /page.htm HTTP/1.0\r\n\r\n"), Header200("text/html", m_page.size()) + m_page);

    std::string out;
    ASSERT_EQ(test::Run("curl -s -i --http1.0 " + m_server->url("/page.htm"), &out), 0);
    EXPECT_EQ(out, Header200("text/html", m_page.size()) + m_page);

    auto log = m_counter.Await(2);
    ASSERT_EQ(log.size(), 2u);
    const std::string line = "1 Time=08:05  IP=127.0.0.1       Duration=0000000 GET=" + m_dir.file("page.htm");
    EXPECT_EQ(log[0].text, line);
    EXPECT_EQ(log[0].clientAddress, "127.0.0.1");
    EXPECT_EQ(log[1].text, line);
}

TEST_F(WebServerTest, MethodWordsAndPaths)
{
    struct Case {
        const char* request;
        const char* file;  // the file whose 200 reply comes back
        const char* type;
    };
    const Case cases[] = {
        {"get /page.htm HTTP/1.0\r\n\r\n", "page.htm", "text/html"},
        {"TARGET /page.htm HTTP/1.0\r\n\r\n", "page.htm", "text/html"},
        {"GET /page.htm HTTP/1.0\n\n", "page.htm", "text/html"},  // LF alone ends the line too
        {"GET /page.htm\r\n", "page.htm", "text/html"},
        {"GET / HTTP/1.0\r\n\r\n", "default.shtml", "text/html"},
        {"GET /pingfail.htm?x=1 HTTP/1.0\r\n\r\n", "pingfail.htm", "text/html"},
        {"GET /report.Htm HTTP/1.0\r\n\r\n", "report.Htm", "text/html"},
        {"GET /noext HTTP/1.0\r\n\r\n", "noext", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        std::string body = test::ReadFile(m_dir.file(c.file));
        EXPECT_EQ(Socat(c.request), Header200(c.type, body.size()) + body) << c.request;
    }
}

TEST_F(WebServerTest, HeadSendsTheSameHeaderWithoutBody)
{
    EXPECT_EQ(Socat("HEAD /page.htm HTTP/1.0\r\n\r\n"), Header200("text/html", m_page.size()));
    std::string out;
    ASSERT_EQ(test::Run("curl -s -I --http1.0 " + m_server->url("/page.htm"), &out), 0);
    EXPECT_EQ(out, Header200("text/html", m_page.size()));
    auto log = m_counter.Await(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text.substr(0, 2), "1 ");
    EXPECT_NE(log[0].text.find(" HEAD=" + m_dir.file("page.htm")), std::string::npos);
}

TEST_F(WebServerTest, OneMebibyteArrivesWholeAlsoTwentyAtOnce)
{
    std::string big;
    big.reserve(1 << 20);
    std::srand(7);
    for (int i = 0; i < (1 << 20); ++i)
        big.push_back(static_cast<char>(std::rand() & 0xFF));
    Put("big.bin", big);
    const std::string want = Sha256(m_dir.file("big.bin"));
    ASSERT_EQ(want.size(), 65u);

    // Ten from each of two addresses: one address holds at most half of the slots.
    std::string script;
    for (int i = 0; i < 20; ++i)
        script += "curl -s --http1.0 --interface 127.0.0." + std::to_string(2 + i % 2) + " -o " +
                  m_work.file("dl" + std::to_string(i)) + " " + m_server->url("/big.bin") + " & ";
    script += "wait";
    ASSERT_EQ(test::Run("timeout 60 sh -c '" + script + "'"), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Sha256(m_work.file("dl" + std::to_string(i))), want) << i;

    auto log = m_counter.Await(20);
    ASSERT_EQ(log.size(), 20u);
    for (const auto& e : log)
        EXPECT_EQ(e.text.substr(0, 2), "1 ") << e.text;
}

TEST_F(WebServerTest, RefusalsAreExact)
{
    Put("demo.tln", "[Configuration]\nPagerPassword=secret\n");
    Put("TOLVANE.TLK", "[Configuration]\n");
    ASSERT_EQ(::symlink(m_dir.file("demo.tln").c_str(), m_dir.file("innocent.htm").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/exe", m_dir.file("tolvane").c_str()), 0);
    ASSERT_EQ(::mkdir(m_dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("fifo.htm").c_str(), 0644), 0);
    Put(".page.htm.tmp", "half a page");
    Put("sub/.page.htm", "hidden");
    ASSERT_EQ(::mkdir(m_dir.file(".hidden").c_str(), 0755), 0);
    Put(".hidden/page.htm", "hidden");

    struct Case {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"PUT /page.htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Not Implemented\r\nServer: Morvath Software WWW Server\r\nMIME-verion: 1.0\r\n\r\n"},
        {"PLACE /page.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n\r\n"},
        {"DELETE /page.htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 405 Method Not Allowed\r\nContent-Type: text/html\r\n\r\n"
         "<html><body>DELETE Method Not Allowed</body></html>"},
        {"DELETE\r\n", "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"DELETE /../page.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"OPTIONS * HTTP/1.0\r\n\r\n", "Command Not Reconized\r\n"},
        {"\r\n", "Command Not Reconized\r\n"},
        {"GET\r\n", "Command Not Reconized\r\n"},
        {std::string(31, 'G') + " /page.htm HTTP/1.0\r\n", "Command Not Reconized\r\n"},
        {"GET /" + std::string(256, 'a') + " HTTP/1.0\r\n", "Command Not Reconized\r\n"},
        {"GET /../x HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /a..b HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /missing.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /sub HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /fifo.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /demo.tln HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /TOLVANE.TLK HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /innocent.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /tolvane HTTP/1.0\r\n\r\n", kNotFound},
        {std::string("GET /page.htm\0.gif HTTP/1.0\r\n\r\n", 31), kNotFound},
        {"GET /.page.htm.tmp HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /sub/.page.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /.hidden/page.htm HTTP/1.0\r\n\r\n", kNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Socat(c.request), c.reply) << c.request;
    EXPECT_EQ(test::ReadFile(m_dir.file("page.htm")), m_page) << "DELETE deletes nothing";

    std::string out;
    test::Run("curl -s -i --http1.0 --path-as-is " + m_server->url("/../x"), &out);
    EXPECT_EQ(out, kNotFound);
    test::Run("curl -s -i --http1.0 " + m_server->url("/.page.htm.tmp"), &out);
    EXPECT_EQ(out, kNotFound);
    test::Run("curl -s --http1.0 -X DELETE " + m_server->url("/page.htm"), &out);
    EXPECT_EQ(out, "<html><body>DELETE Method Not Allowed</body></html>");
    test::Run("curl -s --http1.0 -X OPTIONS --http0.9 " + m_server->url("/page.htm"), &out);
    EXPECT_EQ(out, "Command Not Reconized\r\n");

    // Only requests that reached the file system are logged: the missing, the directory,
    // the pipe, the private files and the program, each as failed.
    auto log = m_counter.Await(8);
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(g_strServerStatus.Size(), 0u) << "no more than those";
    for (const auto& e : log) {
        EXPECT_EQ(e.text.substr(0, 2), "0 ") << e.text;
        EXPECT_EQ(e.clientAddress, "127.0.0.1");
    }
    EXPECT_NE(log[0].text.find("GET=" + m_dir.file("missing.htm")), std::string::npos) << log[0].text;
}

// The shipped demo configuration with a pager password set: what a copy of the settings holds.
std::string SettingsWithPassword()
{
    std::string text = test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/demo.tln");
    const std::string key = "\nPagerPassword=";
    const size_t at = text.find(key);
    if (at != std::string::npos)
        text.insert(at + key.size(), "pager-secret");
    return text;
}

std::string Utf16LeWithMark(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// As an editor's swap file keeps a text: its lines ended by NULs, last first, no line end.
std::string SwapFileOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& l : plat::TextLines(text))
        lines.push_back(l.empty() || l.back() != '\r' ? l : l.substr(0, l.size() - 1));
    std::string out("b0VIM 9.0\0\0\0\0", 13);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        out += *it + std::string(1, '\0');
    return out;
}

// No copy of the settings is served, whatever its name: a file that the open would take for a
// configuration (a section header of one, anywhere) or that holds the pager password's key gets
// the not-found of "demo.tln", and so does a dot-file, also one reached through a link. The
// program's pages, its logs and images are served as they are.
TEST_F(WebServerTest, NoCopyOfTheSettingsIsServedUnderAnyName)
{
    const std::string settings = SettingsWithPassword();
    ASSERT_NE(settings.find("PagerPassword=pager-secret\r\n"), std::string::npos);
    ASSERT_EQ(settings.find("\n\n"), std::string::npos) << "the demo has CR LF line ends";
    for (const char* name : {"demo.tln~", "demo.tln.bak", "backup.cfg", "notes.txt"})
        Put(name, settings);
    // An editor's swap copy: no line of it starts after a line end, only its name tells.
    Put(".demo.tln.swp", SwapFileOf(settings));
    ASSERT_EQ(::symlink(".demo.tln.swp", m_dir.file("swapview.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(m_dir.file(".swap").c_str(), 0755), 0);
    Put(".swap/page.htm", "x");
    ASSERT_EQ(::symlink(".swap", m_dir.file("swapdir").c_str()), 0);
    Put("utf16.txt", Utf16LeWithMark(settings));
    Put("marked.txt", "\xEF\xBB\xBF" + settings);
    Put("lf.txt", std::regex_replace(settings, std::regex("\r\n"), "\n"));
    Put("cr.txt", std::regex_replace(settings, std::regex("\r\n"), "\r"));
    Put("hosts.txt", settings.substr(settings.find("[IPAddress]")));
    Put("spaced.txt", "note\r\n \t[ configuration ]\t\r\nHostName=x\r\n");
    Put("fragment.txt", "  pagerPASSWORD = pager-secret\r\n");
    Put("mail.txt", "hosts\n[E-Mail]\nEM000=ops@example.org\n");
    // Far past the head that is looked at before the reply: cut before the settings go.
    std::string deep;
    while (deep.size() < 300 * 1024)
        deep += "10.0.0.1        router                    12   0     ok\r\n";
    Put("deep.log", deep + settings);

    // The program's own pages, logs and images, as its writers make them.
    const std::string home = std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/";
    for (const char* name : {"default.htm", "fails.htm", "graph.htm", "remotetl.htm", "grnpass.gif", "redfail.gif"})
        Put(name, test::ReadFile(home + name));
    std::vector<PingListRow> rows(2);
    rows[0].image = 1;
    rows[0].columns = {"10.0.0.1", "[Configuration]", "12", "0", "PagerPassword=x"};
    rows[1].image = 2;
    rows[1].columns = {"10.0.0.2", "mail", "-1", "3", "Request Timed Out"};
    Put("pinglist.htm", BuildPingListPage(rows, "12/17/2026 08:05:09 AM"));
    Put("pinglist_1217.log", BuildPingListSnapshot(rows));
    CHostRecord host;
    host.m_strIPAddress = "10.0.0.1";
    host.m_strName = "router";
    Put("graph.log", std::string(CGraphLog::kHeader) + CGraphLog::FormatLine("12/17/2026,08:00", host) + "\n");
    Put("help.htm", "<p>Set PagerPassword= in the [Configuration] section.</p>\n");

    // The copies and the hidden files first: nothing of them may come back.
    std::vector<std::string> refused = {
        "/demo.tln~", "/demo.tln.bak", "/backup.cfg", "/notes.txt", "/swapview.txt", "/swapdir/page.htm",
        "/utf16.txt", "/marked.txt", "/lf.txt", "/cr.txt", "/hosts.txt", "/spaced.txt", "/fragment.txt", "/mail.txt",
    };
    // Each section of the configuration on its own.
    int sections = 0;
    for (const std::string& line : plat::TextLines(settings)) {
        if (line.empty() || line[0] != '[')
            continue;
        const std::string name = "section" + std::to_string(++sections) + ".txt";
        Put(name, "some text\r\n" + line + "\nX=1\r\n");
        refused.push_back("/" + name);
    }
    EXPECT_EQ(sections, 9);
    std::vector<std::string> asked = refused;
    asked.push_back("/.demo.tln.swp");
    for (const std::string& path : asked) {
        for (const char* method : {"GET", "HEAD"}) {
            const std::string reply = Socat(std::string(method) + " " + path + " HTTP/1.0\r\n\r\n");
            // Only the start of a wrong reply: it holds the password.
            EXPECT_TRUE(reply == kNotFound) << method << " " << path << " gave " << reply.substr(0, 17);
            EXPECT_EQ(reply.find("PagerPassword"), std::string::npos) << path;
            EXPECT_EQ(reply.find("pager-secret"), std::string::npos) << path;
        }
    }
    std::string out;
    test::Run("curl -s -i --http1.0 " + m_server->url("/demo.tln~"), &out);
    EXPECT_TRUE(out == kNotFound) << out.substr(0, 17);

    // Settings deep in a big file: what came before them, never they.
    out = Socat("GET /deep.log HTTP/1.0\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << out.substr(0, 17);
    EXPECT_EQ(out.find("PagerPassword"), std::string::npos);
    EXPECT_EQ(out.find("[Configuration]"), std::string::npos);
    EXPECT_LT(out.size(), deep.size() + 1024);

    struct Served {
        const char* path;
        const char* file;
        const char* type;
    };
    const Served served[] = {
        {"/", "default.shtml", "text/html"},
        {"/default.htm", "default.htm", "text/html"},
        {"/fails.htm", "fails.htm", "text/html"},
        {"/graph.htm", "graph.htm", "text/html"},
        {"/remotetl.htm", "remotetl.htm", "text/html"},
        {"/grnpass.gif", "grnpass.gif", "image/gif"},
        {"/redfail.gif", "redfail.gif", "image/gif"},
        {"/pinglist.htm", "pinglist.htm", "text/html"},
        {"/pinglist_1217.log", "pinglist_1217.log", "application/octet-stream"},
        {"/graph.log", "graph.log", "application/octet-stream"},
        {"/help.htm", "help.htm", "text/html"},
        {"/page.htm", "page.htm", "text/html"},
    };
    for (const Served& c : served) {
        const std::string body = test::ReadFile(m_dir.file(c.file));
        ASSERT_FALSE(body.empty()) << c.file;
        EXPECT_EQ(Socat(std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n"), Header200(c.type, body.size()) + body)
            << c.path;
    }

    // Each refused file is logged as failed, like "demo.tln" (the dot-file's own path is
    // refused before the file is looked for, and not logged); so is the reply cut short.
    const size_t logged = refused.size() * 2 + 1 + 1 + std::size(served);
    auto log = m_counter.Await(logged);
    ASSERT_EQ(log.size(), logged);
    for (size_t i = 0; i < refused.size() * 2 + 2; ++i)
        EXPECT_EQ(log[i].text.substr(0, 2), "0 ") << log[i].text;
    for (size_t i = refused.size() * 2 + 2; i < logged; ++i)
        EXPECT_EQ(log[i].text.substr(0, 2), "1 ") << log[i].text;
}

// Links are followed only as far as the root: a link to "/" or anywhere outside serves
// nothing (the usual not-found), links that stay inside work, also absolute ones and a root
// that is reached through a link itself.
TEST_F(WebServerTest, LinksOutOfTheRootServeNothingAndLinksInsideIt)
{
    test::TempDir outside;
    test::WriteFile(outside.file("secret.htm"), "outside the root\n");
    ASSERT_EQ(::mkdir(m_dir.file("pages").c_str(), 0755), 0);
    Put("pages/inner.htm", "inner\n");
    const std::pair<const char*, std::string> links[] = {
        {"root", "/"},
        {"etc", "/etc"},
        {"out.htm", outside.file("secret.htm")},
        {"outdir", outside.path()},
        {"up.htm", "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.htm"},
        {"alias.htm", "page.htm"},
        {"abs.htm", m_dir.file("page.htm")},
        {"pagelink", "pages"},
        {"pages/back.htm", "../page.htm"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(::symlink(target.c_str(), m_dir.file(name).c_str()), 0) << name;

    struct Case {
        const char* path;
        const char* served;  // the file of the 200 reply; nullptr: not found
    };
    const Case cases[] = {
        {"/root/etc/passwd", nullptr},
        {"/root/etc/shadow", nullptr},
        {"/etc/passwd", nullptr},
        {"/out.htm", nullptr},
        {"/outdir/secret.htm", nullptr},
        {"/up.htm", nullptr},
        {"/alias.htm", "page.htm"},
        {"/abs.htm", "page.htm"},
        {"/pagelink/inner.htm", "pages/inner.htm"},
        {"/pages/back.htm", "page.htm"},
    };
    for (const Case& c : cases) {
        std::string out;
        test::Run(std::string("curl -s -i --http1.0 ") + m_server->url(c.path), &out);
        if (c.served) {
            const std::string body = test::ReadFile(m_dir.file(c.served));
            EXPECT_EQ(out, Header200("text/html", body.size()) + body) << c.path;
        } else {
            // Only the start of a wrong reply: it may be a private file.
            EXPECT_TRUE(out == kNotFound) << c.path << " gave " << out.substr(0, 17);
        }
    }
    auto log = m_counter.Await(std::size(cases));
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].text.substr(0, 2), cases[i].served ? "1 " : "0 ") << log[i].text;

    // A root given as a link: what lies in its target is inside.
    test::TempDir linkHome;
    const std::string rootLink = linkHome.file("web");
    ASSERT_EQ(::symlink(m_dir.path().c_str(), rootLink.c_str()), 0);
    ServerFixture viaLink(rootLink);
    std::string out;
    test::Run("curl -s -i --http1.0 " + viaLink.url("/alias.htm"), &out);
    EXPECT_EQ(out, Header200("text/html", m_page.size()) + m_page);
    test::Run("curl -s -i --http1.0 " + viaLink.url("/root/etc/passwd"), &out);
    EXPECT_EQ(out, kNotFound);
}

TEST_F(WebServerTest, PostLinesAreQueuedAsTextsWithoutReply)
{
    const std::string reply = Socat("POST /cgi HTTP/1.0\r\nContent-Length: 17\r\n\r\nx IP=127.0.0.13 y");
    EXPECT_EQ(reply, "");
    auto log = m_counter.Await(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].text, "Content-Length: 17");
    EXPECT_EQ(log[1].text, "");
    EXPECT_EQ(log[2].text, "x IP=127.0.0.13 y");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log[static_cast<size_t>(i)].clientAddress, "") << "a text is never a client";
    EXPECT_EQ(log[3].text, "1 Time=08:05  IP=127.0.0.1       Duration=0000000 POST=");
    EXPECT_EQ(log[3].clientAddress, "127.0.0.1");
}

TEST_F(WebServerTest, EachTextIsDeliveredOnceInOrder)
{
    Socat("GET /page.htm HTTP/1.0\r\n\r\n");
    Socat("GET /missing.htm HTTP/1.0\r\n\r\n");
    auto log = m_counter.Await(2);
    EXPECT_LE(m_counter.posts, 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text.substr(0, 2), "1 ");
    EXPECT_EQ(log[1].text.substr(0, 2), "0 ");
}

TEST_F(WebServerTest, TwentyIdleThenTheTwentyFirstIsTurnedAway)
{
    // Ten from each of two other addresses, each holding its half of the slots.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        int fd = webtest::ConnectLoopback(port(), i % 2 ? "127.0.0.2" : "127.0.0.3");
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 20; }, test::ScaledMs(5000)));

    using namespace std::chrono;
    auto t0 = steady_clock::now();
    std::string out;
    test::Run("timeout 10 curl -s --http0.9 " + m_server->url("/page.htm"), &out);
    auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_EQ(out, "Too Many Connections, Please Try Later.");
    EXPECT_LT(took, test::ScaledMs(2000)) << "the refusal and its end come at once";

    int fd21 = webtest::ConnectLoopback(port());
    t0 = steady_clock::now();
    EXPECT_EQ(webtest::ReadToEof(fd21, 5000), "Too Many Connections, Please Try Later.");
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(2000));
    ::close(fd21);

    auto log = m_counter.Await(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "(21) Max Connections Reached");
    EXPECT_EQ(log[1].text, "(21) Max Connections Reached");
    EXPECT_EQ(log[0].clientAddress, "");

    for (int fd : idle)
        ::close(fd);
    ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 0; }, test::ScaledMs(5000)));
    EXPECT_EQ(Socat("GET /page.htm HTTP/1.0\r\n\r\n"), Header200("text/html", m_page.size()) + m_page);
}

// A peer that keeps connections waiting, each sending a byte now and then and opened again
// when dropped, holds at most half of the slots: the one past its share gets the answer of
// the one past all twenty, and a client on another address is served beside it. Two such
// peers still hold all twenty between them.
TEST_F(WebServerTest, OneAddressHoldsAtMostHalfTheSlots)
{
    const char* const slow = "127.0.0.2";
    const char* const other = "127.0.0.3";
    const std::string refusal = "Too Many Connections, Please Try Later.";
    const std::string request = "GET /page.htm HTTP/1.0\r\n\r\n";
    const std::string page = Header200("text/html", m_page.size()) + m_page;
    auto open = [&](const char* from) {
        int fd = webtest::ConnectLoopback(port(), from);
        if (fd >= 0)
            ::send(fd, "G", 1, MSG_NOSIGNAL);
        return fd;
    };
    // Reads each connection to its end, all within one bound.
    auto readAll = [](const std::vector<int>& fds, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<std::string> out;
        for (int fd : fds) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            out.push_back(webtest::ReadToEof(fd, static_cast<int>(std::max<long long>(left.count(), 1))));
            ::close(fd);
        }
        return out;
    };
    // Opens n more from the peer, one after another: each once the one before was answered
    // (within one bound in all), so none waits in the listener's queue of five.
    auto openAnswered = [&](int n, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<int> fds;
        for (int i = 0; i < n; ++i) {
            fds.push_back(open(slow));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p {fds.back(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        }
        return fds;
    };
    auto requestFrom = [&](const char* from, int ms) {
        int fd = webtest::ConnectLoopback(port(), from);
        if (fd < 0)
            return std::string("<no connection>");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply = webtest::ReadToEof(fd, ms);
        ::close(fd);
        return reply;
    };

    std::vector<int> held;
    for (int i = 0; i < 10; ++i) {
        held.push_back(open(slow));
        ASSERT_GE(held.back(), 0);
        ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == i + 1; },
                                       test::ScaledMs(5000)));
    }
    using namespace std::chrono;
    auto t0 = steady_clock::now();
    EXPECT_EQ(readAll({open(slow)}, test::ScaledMs(3000))[0], refusal) << "the eleventh";
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(2000));

    for (const std::string& r : readAll(openAnswered(9, test::ScaledMs(3000)), test::ScaledMs(3000)))
        EXPECT_EQ(r, refusal) << "past the share";

    // The peer goes on: a byte on each of its connections, the dropped ones opened again;
    // with its twenty open, the other address gets its page beside it every time, within the
    // bound of four seconds.
    constexpr int kTries = 5;
    for (int t = 0; t < kTries; ++t) {
        for (int fd : held)
            ::send(fd, "E", 1, MSG_NOSIGNAL);
        const std::vector<int> again = openAnswered(10, test::ScaledMs(3000));
        t0 = steady_clock::now();
        EXPECT_EQ(requestFrom(other, test::ScaledMs(4000)), page) << "try " << t;
        EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(4000)) << "try " << t;
        for (const std::string& r : readAll(again, test::ScaledMs(3000)))
            EXPECT_EQ(r, refusal) << "try " << t;
    }
    EXPECT_EQ(m_server->server().GetConnectionCount(), 10) << "the peer's share, no more";

    // A second such peer takes the other half; then all twenty are taken, for everyone.
    for (int i = 0; i < 10; ++i) {
        held.push_back(open("127.0.0.4"));
        ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 11 + i; },
                                       test::ScaledMs(5000)));
    }
    EXPECT_EQ(requestFrom(other, test::ScaledMs(3000)), refusal);

    auto log = m_counter.Await(1 + 9 + kTries * 11 + 1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].text, "(11) Max Connections Reached") << "the eleventh, with the ten held";
    size_t served = 0, refused = 0;
    for (const auto& e : log) {
        if (e.text.rfind("1 ", 0) == 0 && e.clientAddress == other)
            ++served;
        else if (std::regex_match(e.text, std::regex("\\([0-9]+\\) Max Connections Reached")))
            ++refused;
        else
            ADD_FAILURE() << e.text;
    }
    EXPECT_EQ(served, static_cast<size_t>(kTries));
    EXPECT_EQ(refused, 1u + 9 + kTries * 10 + 1);

    for (int fd : held)
        ::close(fd);
    ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 0; }, test::ScaledMs(5000)));
    EXPECT_EQ(requestFrom(slow, test::ScaledMs(3000)), page) << "its share is back once its connections end";
}

TEST_F(WebServerTest, AClientThatGoesAwayMidFileCostsNothing)
{
    // Big enough that loopback buffers cannot take it all before the client resets.
    Put("huge.bin", std::string(32 << 20, 'x'));
    int fd = webtest::ConnectLoopback(port());
    ASSERT_GE(fd, 0);
    std::string req = "GET /huge.bin HTTP/1.0\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[100];
    ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    linger lg {1, 0};  // reset rather than close
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);

    auto log = m_counter.Await(1, 10000);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text.substr(0, 2), "0 ") << "a body cut short is logged as failed";
    // Still alive (no SIGPIPE) and serving.
    EXPECT_EQ(Socat("GET /page.htm HTTP/1.0\r\n\r\n"), Header200("text/html", m_page.size()) + m_page);
}

TEST_F(WebServerTest, StopEndsIdleConnectionsAtOnce)
{
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(webtest::ConnectLoopback(port()));
    ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 3; }, test::ScaledMs(5000)));
    using namespace std::chrono;
    auto t0 = steady_clock::now();
    EXPECT_TRUE(m_server->server().Stop());
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(3000));
    EXPECT_EQ(m_server->server().GetConnectionCount(), 0);
    EXPECT_EQ(m_server->server().GetThreadCount(), 0) << "the connection threads ended with the server";
    for (int fd : idle) {
        EXPECT_EQ(webtest::ReadToEof(fd, 2000), "") << "dropped without a reply";
        ::close(fd);
    }
    EXPECT_EQ(webtest::ConnectLoopback(port()), -1) << "no longer listening";
}

TEST_F(WebServerTest, NoDescriptorLeaksIntoChildren)
{
    int fd = webtest::ConnectLoopback(port());
    ASSERT_TRUE(webtest::WaitUntil([&] { return m_server->server().GetConnectionCount() == 1; }, test::ScaledMs(5000)));
    std::string out;
    test::Run("ls -l /proc/self/fd", &out);
    EXPECT_EQ(out.find("socket:"), std::string::npos) << out;
    ::close(fd);
}

// The thread of each connection, as the server sees it.
class ThreadRecordingServer : public CWebServer {
public:
    CServerThreadBase* NewConnection() override
    {
        {
            std::lock_guard lock(m_lock);
            m_tids.insert(static_cast<long>(::syscall(SYS_gettid)));
        }
        return CWebServer::NewConnection();
    }
    size_t Threads() const
    {
        std::lock_guard lock(m_lock);
        return m_tids.size();
    }
private:
    mutable std::mutex m_lock;
    std::set<long> m_tids;
};

// Connection threads are reused: sixty requests one after another and forty twenty at a time
// are served by at most twenty threads, and Stop ends them.
TEST(WebServerPool, ConnectionThreadsAreReused)
{
    ASSERT_TRUE(webtest::HaveTool("curl"));
    test::TempDir root, work;
    test::WriteFile(root.file("page.htm"), "pooled\n");
    ThreadRecordingServer server;
    server.SetRootDirectory(root.path().c_str());
    ASSERT_EQ(server.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 0);
    ASSERT_EQ(server.StartAcceptThread(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.GetListenPort()) + "/page.htm";
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(webtest::RawRequest(server.GetListenPort(), "GET /page.htm HTTP/1.0\r\n\r\n").substr(0, 17),
                  "HTTP/1.0 200 OK\r\n");
    EXPECT_LE(server.Threads(), 4u) << "one request at a time is served by a few threads, not one each";
    std::string script;
    // From four addresses: one holds at most half of the slots.
    for (int i = 0; i < 40; ++i)
        script += "curl -s -f --http1.0 --interface 127.0.0." + std::to_string(2 + i % 4) + " -o " +
                  work.file("p" + std::to_string(i)) + " " + url + " & ";
    ASSERT_EQ(test::Run("timeout 60 sh -c '" + script + "wait'"), 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(test::ReadFile(work.file("p" + std::to_string(i))), "pooled\n") << i;
    EXPECT_LE(server.Threads(), 21u) << "twenty connection threads, and the accept thread for a refusal";
    EXPECT_LE(server.GetThreadCount(), 20);
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(server.GetThreadCount(), 0);
    g_strServerStatus.Clear();
}

// A connection that still has work after its reply (a slow status hand-over, a thread that
// loses the processor just then): its client has everything and may connect again meanwhile.
class SlowToFinishServer : public CWebServer {
public:
    explicit SlowToFinishServer(int finishMs) : m_ms(finishMs) {}
    CServerThreadBase* NewConnection() override { return new Connection(this, m_ms); }

private:
    struct Connection : CWebServerThread {
        Connection(CWebServer* server, int ms) : CWebServerThread(server), ms(ms) {}
        void HandleRequest() override
        {
            CWebServerThread::HandleRequest();
            if (ms > 0)
                ::usleep(static_cast<useconds_t>(ms) * 1000);
        }
        int ms;
    };
    int m_ms;
};

struct LoadResult {
    int replies = 0, refused = 0, failed = 0;
};

// Twenty clients, each connecting again the moment its reply is whole and closing at once,
// as a load generator does, until `requests` have ended or `ms` passed. Ten come from each of
// two addresses, so each address holds its whole share of the slots.
LoadResult TwentyClientsAgainAndAgain(int port, int requests, int ms)
{
    struct Client {
        int fd = -1;
        std::string in;
        const char* from = nullptr;
    };
    std::vector<Client> clients(20);
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i].from = i % 2 ? "127.0.0.2" : "127.0.0.3";
    const std::string request = "GET /page.htm HTTP/1.0\r\n\r\n";
    const std::string refusal = "Too Many Connections, Please Try Later.";
    LoadResult r;
    int started = 0;
    auto ended = [&] { return r.replies + r.refused + r.failed; };
    auto open = [&](Client& c) {
        c.in.clear();
        c.fd = test::ConnectLoopback(port, c.from);
        ++started;
        if (c.fd < 0 || ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            if (c.fd >= 0)
                ::close(c.fd);
            c.fd = -1;
            ++r.failed;
            return;
        }
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
    };
    auto finish = [&](Client& c, int& counter) {
        ::close(c.fd);
        c.fd = -1;
        ++counter;
    };
    // A whole 200 reply: its header and as many bytes as it announced.
    auto whole = [](const std::string& in) {
        const size_t end = in.find("\r\n\r\n");
        const size_t len = in.find("Content-length: ");
        return in.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 && end != std::string::npos && len != std::string::npos &&
               in.size() >= end + 4 + std::strtoul(in.c_str() + len + 16, nullptr, 10);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ended() < requests && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polled;
        std::vector<Client*> owners;
        for (Client& c : clients) {
            if (c.fd < 0 && started < requests)
                open(c);
            if (c.fd >= 0) {
                polled.push_back({c.fd, POLLIN, 0});
                owners.push_back(&c);
            }
        }
        if (polled.empty())
            break;
        ::poll(polled.data(), polled.size(), 100);
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!polled[i].revents)
                continue;
            Client& c = *owners[i];
            char buf[4096];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
                if (whole(c.in))
                    finish(c, r.replies);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                finish(c, c.in == refusal ? r.refused : r.failed);
            }
        }
    }
    for (Client& c : clients)
        if (c.fd >= 0)
            ::close(c.fd);
    return r;
}

// Twenty clients that close right after their reply and connect again at once are never
// turned away: a slot, and its address's share, is free once the reply's end has gone out,
// whatever the connection still does after it.
TEST(WebServerSlots, TwentyClientsConnectingAgainAfterEachReplyAreNeverTurnedAway)
{
    test::TempDir root;
    test::WriteFile(root.file("page.htm"), std::string(1500, 'p'));
    for (int finishMs : {0, 2}) {
        SlowToFinishServer server(finishMs);
        server.SetRootDirectory(root.path().c_str());
        ASSERT_EQ(server.Listen(0, 128, AF_INET, INADDR_LOOPBACK), 0);
        ASSERT_EQ(server.StartAcceptThread(), 0);
        constexpr int kRequests = 3000;
        const LoadResult r = TwentyClientsAgainAndAgain(server.GetListenPort(), kRequests, 30000);
        EXPECT_EQ(r.refused, 0) << finishMs << " ms after each reply";
        EXPECT_EQ(r.failed, 0) << finishMs << " ms after each reply";
        EXPECT_EQ(r.replies, kRequests) << finishMs << " ms after each reply";
        EXPECT_TRUE(server.Stop());
        EXPECT_EQ(server.GetConnectionCount(), 0);
        g_strServerStatus.Clear();
    }
}

TEST(WebServerListen, AnOccupiedPortIsABindFailure)
{
    CWebServer a, b;
    ASSERT_EQ(a.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 0);
    EXPECT_EQ(b.Listen(a.GetListenPort(), 5, AF_INET, INADDR_LOOPBACK), 18);
    EXPECT_EQ(b.StartAcceptThread(), 1) << "nothing to accept on";
    EXPECT_EQ(a.Listen(0, 5, AF_INET, INADDR_LOOPBACK), 1) << "already listening";
}

} // namespace
