#include "host/adaptor_factory.h"

#include "host/jdbc/default_connection.h"
#include "host/jdbc/jdbc_adaptor.h"

namespace host {

std::unique_ptr<dq::Adaptor> makeJDBCAdaptor() { return std::make_unique<jdbc::JDBCAdaptor>(); }

ns::Dictionary defaultConnectionDictionary() { return jdbc::defaultConnectionDictionary(); }

}  // namespace host
