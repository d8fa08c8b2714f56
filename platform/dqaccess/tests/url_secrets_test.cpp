#include "platform/dqaccess/url_secrets.h"

#include <gtest/gtest.h>

#include "platform/dqaccess/adaptor.h"

namespace {

TEST(URLSecrets, HidesEveryPasswordFormAndKeepsTheRest) {
    struct Case {
        const char* name;
        const char* url;
        const char* shown;
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"query parameter", "jdbc:postgresql://127.0.0.1:1/app?user=app&password=topsecret9",
         "jdbc:postgresql://127.0.0.1:1/app?user=app&password=********", {"topsecret9"}},
        {"semicolon parameter in capitals", "jdbc:h2:mem:x;PASSWORD=secretpw", "jdbc:h2:mem:x;PASSWORD=********",
         {"secretpw"}},
        {"parameter names that contain the word", "jdbc:x://h/d?sslPassword=a&keyStorePassWord=bb&PWD=c&passwd=d",
         "jdbc:x://h/d?sslPassword=********&keyStorePassWord=********&PWD=********&passwd=********",
         {"bb", "a", "c", "d"}},
        {"password parameter among others", "jdbc:sqlserver://h:1433;databaseName=d;password=p;user=u",
         "jdbc:sqlserver://h:1433;databaseName=d;password=********;user=u", {"p"}},
        {"user information", "jdbc:mysql://app:s3cret@db.example:3306/app", "jdbc:mysql://app:********@db.example:3306/app",
         {"s3cret"}},
        {"user information with an at sign", "jdbc:mysql://app:p@ss@db:3306/app?ssl=true",
         "jdbc:mysql://app:********@db:3306/app?ssl=true", {"p@ss", "ss", "p"}},
        {"Oracle user and password", "jdbc:oracle:thin:scott/tiger@dbhost:1521:ORCL",
         "jdbc:oracle:thin:scott/********@dbhost:1521:ORCL", {"tiger"}},
        {"Oracle with a service name", "jdbc:oracle:thin:scott/ti:ger@//dbhost:1521/svc",
         "jdbc:oracle:thin:scott/********@//dbhost:1521/svc", {"ti:ger", "ger", "ti"}},
        {"both forms at once", "jdbc:x://u:one@h/d?password=two", "jdbc:x://u:********@h/d?password=********",
         {"one", "two"}},
        {"Oracle without user", "jdbc:oracle:thin:@dbhost:1521:ORCL", "jdbc:oracle:thin:@dbhost:1521:ORCL", {}},
        {"user without password", "jdbc:x://app@h:1/d", "jdbc:x://app@h:1/d", {}},
        {"an at sign in a query value only", "jdbc:x://h/d?user=a@b.example", "jdbc:x://h/d?user=a@b.example", {}},
        {"empty password value", "jdbc:x://h/d?password=&user=u", "jdbc:x://h/d?password=&user=u", {}},
        {"password as a path, not a parameter", "jdbc:h2:~/password", "jdbc:h2:~/password", {}},
        {"nothing secret", "jdbc:h2:mem:test;DB_CLOSE_DELAY=-1", "jdbc:h2:mem:test;DB_CLOSE_DELAY=-1", {}},
        {"user information holding a semicolon", "jdbc:postgresql://u:Sec;UI3@h/db",
         "jdbc:postgresql://u:********@h/db",
         {"Sec;UI3", "Sec", "UI3"}},
        {"user information holding a question mark", "jdbc:postgresql://u:Sec?UI4@h:5432/db",
         "jdbc:postgresql://u:********@h:5432/db", {"Sec?UI4", "Sec", "UI4"}},
        {"MySQL's user information holding a semicolon", "jdbc:mysql://u:Pa;ss9@h", "jdbc:mysql://u:********@h",
         {"Pa;ss9", "ss9", "Pa"}},
        {"user information holding what looks like a host and port", "jdbc:mysql://u:p@ss:1@h:3306/d",
         "jdbc:mysql://u:********@h:3306/d", {"p@ss:1", "ss", "p", "1"}},
        {"user information holding a slash", "jdbc:mysql://u:a/b1@h:3306/d", "jdbc:mysql://u:********@h:3306/d",
         {"a/b1", "b1", "a"}},
        {"SQL Server's braces", "jdbc:sqlserver://h;user=u;password={Ab;Cd};encrypt=false",
         "jdbc:sqlserver://h;user=u;password=********;encrypt=false", {"{Ab;Cd}", "Ab;Cd", "Ab", "Cd"}},
        {"a brace doubled inside braces", "jdbc:sqlserver://h;password={x}}y}", "jdbc:sqlserver://h;password=********",
         {"{x}}y}", "x}y", "x", "y"}},
        {"a percent escape, decoded as the driver reads it", "jdbc:postgresql://h/d?password=Dec%41Pct&user=u",
         "jdbc:postgresql://h/d?password=********&user=u", {"Dec%41Pct", "DecAPct"}},
        {"a plus sign in a query value", "jdbc:x://h/d?password=a+b9", "jdbc:x://h/d?password=********",
         {"a+b9", "a b9"}},
        {"a parameter value holding a semicolon", "jdbc:x://h/d?password=Sec;x&user=u",
         "jdbc:x://h/d?password=********&user=u", {"Sec;x", "Sec", "x"}},
        {"a semicolon parameter value holding a semicolon", "jdbc:h2:mem:x;PASSWORD=a1;b2;USER=u",
         "jdbc:h2:mem:x;PASSWORD=********;USER=u", {"a1;b2", "a1", "b2"}},
        {"an at sign in an embedded database's path", "jdbc:h2:/data/p%@q/db", "jdbc:h2:/data/p%@q/db", {}},
        {"an at sign in a path after a second slash pair", "jdbc:h2:/data//p:q@r/db", "jdbc:h2:/data//p:q@r/db", {}},
        {"an at sign in a server database's path", "jdbc:h2:tcp://localhost:9092/~/p:q@r/db",
         "jdbc:h2:tcp://localhost:9092/~/p:q@r/db", {}},
        {"an at sign in a query value after a port", "jdbc:mysql://h:3306?user=me@x.example&password=pw1",
         "jdbc:mysql://h:3306?user=me@x.example&password=********", {"pw1"}},
        {"Oracle's service name form without user", "jdbc:oracle:thin:@//dbhost:1521/svc",
         "jdbc:oracle:thin:@//dbhost:1521/svc", {}},
        {"Oracle's quoted password", "jdbc:oracle:thin:scott/\"p@ss\"@dbhost:1521:ORCL",
         "jdbc:oracle:thin:scott/********@dbhost:1521:ORCL", {"\"p@ss\"", "p@ss", "ss\"", "\"p", "ss", "p"}},
        {"the slash form only where Oracle has it", "jdbc:x:scott/tiger@h", "jdbc:x:scott/tiger@h", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dq::redactedURL(c.url), c.shown);
        EXPECT_EQ(dq::secretsInURL(c.url), c.secrets);
    }
}

class DescribedAdaptor : public dq::Adaptor {
public:
    std::string adaptorName() const override { return "JDBC"; }
    void assertConnectionDictionaryIsValid() override {}
};

TEST(URLSecrets, TheAdaptorsDescriptionShowsTheRedactedURL) {
    DescribedAdaptor adaptor;
    adaptor.setConnectionDictionary(ns::Dictionary{{"protocol", "jdbc"},
                                                   {"subprotocol", "postgresql"},
                                                   {"subname", "//127.0.0.1:1/app?user=app&password=topsecret9"},
                                                   {"username", "app"},
                                                   {"password", "topsecret9"}});
    EXPECT_EQ(adaptor.description(),
              "<JDBCAdaptor URL=jdbc:postgresql://127.0.0.1:1/app?user=app&password=******** user=app>");
}

}  // namespace
