// A visitor made of lambdas, one per alternative: std::visit over it does not compile when one is missing.
#pragma once

namespace sarnel_mqtt {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace sarnel_mqtt
