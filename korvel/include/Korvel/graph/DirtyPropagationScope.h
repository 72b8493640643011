#pragma once

namespace Korvel
{

/// Defers the signalling of dirtied plugs while it lives: every plug dirtied
/// on this thread is gathered, and when the thread's outermost scope closes
/// each is announced once on its node's `plugDirtiedSignal`, children before
/// parents and upstream before downstream. Editing operations open one
/// around their whole change, so that observers only see the final state.
class DirtyPropagationScope
{

	public :

		DirtyPropagationScope();
		~DirtyPropagationScope() noexcept;

		DirtyPropagationScope( const DirtyPropagationScope & ) = delete;
		DirtyPropagationScope &operator = ( const DirtyPropagationScope & ) = delete;

};

} // namespace Korvel
