// A plain JDBC program, the benchmarks' yardstick: what connecting costs
// without the adaptor. The benchmarks compile it and call timeConnects
// through JNI, or run main in a JVM of its own.
import java.io.*;
import java.sql.*;
import java.util.Properties;

public class BareConnect {
    public static long timeConnects(String driver, String url, String user, String password, int count)
            throws Exception {
        // Derby's log goes nowhere, as the adaptor has it: otherwise the bare
        // program would write derby.log into the working folder, and pay for
        // it.
        System.setProperty("derby.stream.error.method", "java.io.OutputStream.nullOutputStream");
        // The usual start of a JDBC program: the driver's class registers it.
        Class.forName(driver);
        Properties properties = new Properties();
        if (!user.isEmpty()) properties.setProperty("user", user);
        if (!password.isEmpty()) properties.setProperty("password", password);
        long start = System.nanoTime();
        for (int i = 0; i < count; i++) {
            try (Connection c = DriverManager.getConnection(url, properties)) {}
        }
        return System.nanoTime() - start;
    }

    // The password comes on standard input, never on the command line.
    public static void main(String[] args) throws Exception {
        String password = new BufferedReader(new InputStreamReader(System.in, "UTF-8")).readLine();
        timeConnects(args[0], args[1], args[2], password == null ? "" : password, 1);
    }
}
