#pragma once

namespace Korvel
{

namespace Detail
{

/// Throws `Tavrix::InvalidArgumentException` saying that `argument` of
/// `function` is null.
[[noreturn]] void throwNullArgument( const char *function, const char *argument );

/// Refuses a null `pointer`, before anything has been changed, rather than
/// following it.
template<typename Pointer>
void throwIfNull( const Pointer &pointer, const char *function, const char *argument )
{
	if( !pointer )
	{
		throwNullArgument( function, argument );
	}
}

} // namespace Detail

} // namespace Korvel
