// A JDBC driver for tests that repeats what it was given: the password, the
// URL as written and as a URL decoder reads it. It takes every "jdbc:" URL
// and lets no one in, the way a server refuses a wrong password.
package signboxtest;

import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.Driver;
import java.sql.DriverPropertyInfo;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.Properties;
import java.util.logging.Logger;

public class EchoDriver implements Driver {
    public Connection connect(String url, Properties info) throws SQLException {
        if (!acceptsURL(url)) return null;
        String read;
        try {
            read = URLDecoder.decode(url, StandardCharsets.UTF_8);
        } catch (IllegalArgumentException e) {
            read = url;
        }
        throw new SQLException("Wrong user name or password: the password " + info.getProperty("password", "(none)")
                               + " was refused for user " + info.getProperty("user", "(none)") + " at " + url
                               + ", read as " + read, "28000");
    }
    public boolean acceptsURL(String url) { return url.startsWith("jdbc:"); }
    public DriverPropertyInfo[] getPropertyInfo(String url, Properties info) { return new DriverPropertyInfo[0]; }
    public int getMajorVersion() { return 1; }
    public int getMinorVersion() { return 0; }
    public boolean jdbcCompliant() { return false; }
    public Logger getParentLogger() throws SQLFeatureNotSupportedException { throw new SQLFeatureNotSupportedException(); }
}
