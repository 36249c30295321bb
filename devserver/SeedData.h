#pragma once

#include <span>

namespace devserver {

// The demo world a fresh data folder starts with: agents, delivery centres and shops. Orders are made
// from these at first start (Schema.cpp) so that their times lie around the moment of that start.

struct SeedAgent
{
    const char *id;
    const char *password;
    const char *companyGroup;
    const char *managerType;
};

struct SeedCenter
{
    const char *centerId;
    const char *name;
    const char *companyGroup;
};

struct SeedShop
{
    const char *companyId;
    const char *centerId;
    const char *companyCode;
    const char *name;
    const char *tel;
    const char *addr1; // area: short province, district, locality
    const char *addr2; // lot number
    const char *addr3; // detail
    const char *road;  // a road of the neighbourhood, for demo customers' road-name addresses
    double lat;
    double lng;
    double x; // KATEC metres (tools/katec.sh)
    double y;
    const char *businessNo;
    const char *vanCompany;
    const char *vanCode;
};

namespace SeedData {

// The brand code the desk sends as the shop category of every order.
constexpr const char *kCompanyPart = "pelora";

std::span<const SeedAgent> agents();
std::span<const SeedCenter> centers();
std::span<const SeedShop> shops();

} // namespace SeedData

} // namespace devserver
