#pragma once

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/CapturingMessageHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace TaskTest
{

/// A one-way barrier: threads wait until somebody opens it.
class Gate
{

	public :

		void open()
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			m_open = true;
			m_conditionVariable.notify_all();
		}

		void wait()
		{
			std::unique_lock<std::mutex> lock( m_mutex );
			m_conditionVariable.wait( lock, [this] { return m_open; } );
		}

	private :

		std::mutex m_mutex;
		std::condition_variable m_conditionVariable;
		bool m_open = false;

};

/// A job that runs until it is cancelled, as a well-behaved job does.
inline void runUntilCancelled( const Tavrix::Canceller &canceller )
{
	while( !canceller.cancelled() )
	{
		std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
	}
	throw Tavrix::Cancelled();
}

/// Makes a capturing handler the process-wide default while it lives, so
/// that messages sent from worker threads are kept.
struct DefaultMessages
{
	DefaultMessages()
		:	handler( new Tavrix::CapturingMessageHandler ), previous( Tavrix::MessageHandler::getDefaultHandler() )
	{
		Tavrix::MessageHandler::setDefaultHandler( handler );
	}

	~DefaultMessages()
	{
		Tavrix::MessageHandler::setDefaultHandler( previous );
	}

	Tavrix::CapturingMessageHandlerPtr handler;
	Tavrix::MessageHandlerPtr previous;
};

/// Stands in for the views of the user-interface library, which show a
/// graph of their own, outside every script, fed through their "in" plug.
/// Background tasks know them by type name.
class FakeView : public Korvel::Node
{

	public :

		FakeView()
			:	Node( "View" )
		{
			addChild( new Korvel::Plug( "in", Korvel::Plug::In ) );
		}

		Korvel::Plug *inPlug() { return getChild<Korvel::Plug>( "in" ); }

		using Node::isInstanceOf;
		bool isInstanceOf( const char *typeName ) const override
		{
			return !std::strcmp( typeName, "KorvelUI::View" ) || Node::isInstanceOf( typeName );
		}

};

TAVRIX_DECLARE_PTR( FakeView )

} // namespace TaskTest
