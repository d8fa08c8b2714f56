// The defaults domain the panel benchmarks start from: `templates` connection
// templates, each as a modeling tool's user would keep one.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

inline void writeTemplateDomain(const std::filesystem::path& file, int templates) {
    std::ofstream domain(file, std::ios::trunc);
    domain << "{\n  JDBC_LOGIN_TEMPLATES = {\n";
    for (int i = 0; i < templates; ++i) {
        const std::string n = std::to_string(i);
        domain << "    \"Template " << n << "\" = { protocol = jdbc; subprotocol = oracle; username = user" << n
               << "; password = \"pw-" << n << "\"; JDBCDriverName = oracle.jdbc.driver.OracleDriver; subname = "
               << "\"thin:@db" << n << ".example.com:1521:ORCL\"; extraClasspath = \"\"; };\n";
    }
    domain << "  };\n}\n";
}

}  // namespace bench
