/*
 * Builds the YAML of a device configuration with `hosts` static hosts by joining strings: the same
 * certificate block stands for both ca and cert, and each host adds one static_host_map entry with
 * a name and an address, plus one inbound firewall rule.
 */
#include "support/device_configuration.h"

namespace {

const char* kCertificate =
    "    -----BEGIN NEBULA CERTIFICATE-----\n"
    "    CmcKBmxhcHRvcBIJkYCEgICA/P8PKLrpyrsGMI/6rr8GOiB+1mLRxIG0sVcPzjvkTl0Q\n"
    "    Sk2hcQwZt3pIh4W0IvX5z3mKu4bSgNTC2dUdhc1N0uY8mAbu1Ef6GaK0vGnDSD5qQbFK\n"
    "    -----END NEBULA CERTIFICATE-----\n";

}  // namespace

std::string deviceConfiguration(int hosts) {
  std::string yaml = "pki:\n  ca: |\n" + std::string(kCertificate) + "  cert: |\n" + kCertificate +
                     "  key: |\n    -----BEGIN NEBULA X25519 PRIVATE KEY-----\n    c2VjcmV0LWtleS1ieXRlcy1mb3ItYmVuY2g=\n"
                     "    -----END NEBULA X25519 PRIVATE KEY-----\n";
  yaml += "static_host_map:\n";
  for (int i = 0; i < hosts; ++i) {
    const std::string ip = "10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    yaml += "  \"" + ip + "\": [\"node" + std::to_string(i) + ".mesh.example.net:4242\", \"198.51.100." +
            std::to_string(i % 250) + ":4242\"]\n";
  }
  yaml += "lighthouse:\n  am_lighthouse: false\n  interval: 60\n  hosts:\n    - \"10.42.0.1\"\n    - \"10.42.0.2\"\n";
  yaml += "relay:\n  am_relay: false\n  use_relays: true\n  relays: [10.42.0.1]\n";
  yaml += "firewall:\n  outbound:\n    - {port: any, proto: any, host: any}\n  inbound:\n";
  for (int i = 0; i < hosts; ++i) {
    yaml += "    - port: " + std::to_string(1000 + i) + "\n      proto: tcp\n      host: node" + std::to_string(i) + "\n";
  }
  yaml += "tsrn_ip_range: 10.42.0.0/16\ntsrn_dns_addresses: 10.42.0.1\ntsrn_device_name: laptop\n"
          "tsrn_api_key: 0123456789abcdef\ntsrn_config_endpoint: https://orlimo.example.net/api/config\n";
  return yaml;
}

