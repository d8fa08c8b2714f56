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
         "jdbc:mysql://app:********@db:3306/app?ssl=true", {"p@ss"}},
        {"Oracle user and password", "jdbc:oracle:thin:scott/tiger@dbhost:1521:ORCL",
         "jdbc:oracle:thin:scott/********@dbhost:1521:ORCL", {"tiger"}},
        {"Oracle with a service name", "jdbc:oracle:thin:scott/ti:ger@//dbhost:1521/svc",
         "jdbc:oracle:thin:scott/********@//dbhost:1521/svc", {"ti:ger"}},
        {"both forms at once", "jdbc:x://u:one@h/d?password=two", "jdbc:x://u:********@h/d?password=********",
         {"one", "two"}},
        {"Oracle without user", "jdbc:oracle:thin:@dbhost:1521:ORCL", "jdbc:oracle:thin:@dbhost:1521:ORCL", {}},
        {"user without password", "jdbc:x://app@h:1/d", "jdbc:x://app@h:1/d", {}},
        {"an at sign in a query value only", "jdbc:x://h/d?user=a@b.example", "jdbc:x://h/d?user=a@b.example", {}},
        {"empty password value", "jdbc:x://h/d?password=&user=u", "jdbc:x://h/d?password=&user=u", {}},
        {"password as a path, not a parameter", "jdbc:h2:~/password", "jdbc:h2:~/password", {}},
        {"nothing secret", "jdbc:h2:mem:test;DB_CLOSE_DELAY=-1", "jdbc:h2:mem:test;DB_CLOSE_DELAY=-1", {}},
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
