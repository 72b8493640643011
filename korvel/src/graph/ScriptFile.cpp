#include "ScriptFile.h"

#include "Korvel/computation/Context.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"

#include "boost/filesystem/path.hpp"

#include <atomic>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tavrix;

namespace
{

/// The name in quotes, a NUL in it shown as "\0" so that the text of an
/// error does not end there.
std::string quoted( const std::string &fileName )
{
	std::string result = "\"";
	for( char c : fileName )
	{
		if( c )
		{
			result += c;
		}
		else
		{
			result += "\\0";
		}
	}
	return result + "\"";
}

/// A name with a NUL in it would be cut short there by the system, naming
/// some other file.
bool holdsNul( const std::string &fileName )
{
	return fileName.find( '\0' ) != std::string::npos;
}

/// Closes a file descriptor however the scope ends.
class FileDescriptor
{

	public :

		explicit FileDescriptor( int fd ) : m_fd( fd ) {}
		~FileDescriptor() { close(); }

		FileDescriptor( const FileDescriptor & ) = delete;
		FileDescriptor &operator = ( const FileDescriptor & ) = delete;

		int get() const { return m_fd; }

		/// Returns false when closing reported an error.
		bool close()
		{
			if( m_fd < 0 )
			{
				return true;
			}
			const int result = ::close( m_fd );
			m_fd = -1;
			return result == 0;
		}

	private :

		int m_fd;

};

} // namespace

// The empty line after a final newline counts as a line read, hence the
// newline appended. Read through the system calls directly, so that an error
// part way through is reported instead of passing for the end of the file.
std::string Korvel::Detail::readFile( const std::string &fileName )
{
	const std::string cannotOpen = "Unable to open file " + quoted( fileName );
	if( holdsNul( fileName ) )
	{
		throw IOException( cannotOpen );
	}
	// Opened without blocking, so that a pipe with no writer cannot hang
	// the open, and then refused unless it is a regular file: a pipe or a
	// device could be read for ever. A directory opens, and fails to read.
	FileDescriptor file( ::open( fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK ) );
	struct stat status;
	if( file.get() < 0 || ::fstat( file.get(), &status ) != 0 || ( !S_ISREG( status.st_mode ) && !S_ISDIR( status.st_mode ) ) )
	{
		throw IOException( cannotOpen );
	}

	const Canceller *canceller = Context::current()->canceller();
	std::string text;
	char buffer[65536];
	while( true )
	{
		Canceller::check( canceller );
		const ssize_t count = ::read( file.get(), buffer, sizeof( buffer ) );
		if( count < 0 )
		{
			if( errno == EINTR )
			{
				continue;
			}
			throw IOException( "Failed to read from " + quoted( fileName ) );
		}
		if( count == 0 )
		{
			break;
		}
		text.append( buffer, count );
	}

	text += '\n';
	return text;
}

namespace
{

bool writeAll( int fd, const std::string &text )
{
	const char *data = text.data();
	size_t remaining = text.size();
	while( remaining )
	{
		const ssize_t count = ::write( fd, data, remaining );
		if( count < 0 )
		{
			if( errno == EINTR )
			{
				continue;
			}
			return false;
		}
		data += count;
		remaining -= count;
	}
	return true;
}

/// The file that writing to `fileName` would write: symbolic links are
/// followed one by one, so that a link whose file does not exist yet is
/// written through, as opening it would, rather than replaced. Returns an
/// empty string for an empty name and for a chain of links that never ends.
std::string linkTarget( const std::string &fileName )
{
	std::string target = fileName;
	for( int hops = 0; hops < 40; ++hops )
	{
		struct stat status;
		if( ::lstat( target.c_str(), &status ) != 0 || !S_ISLNK( status.st_mode ) )
		{
			return target;
		}
		char buffer[PATH_MAX];
		const ssize_t length = ::readlink( target.c_str(), buffer, sizeof( buffer ) );
		if( length <= 0 || size_t( length ) >= sizeof( buffer ) )
		{
			return std::string();
		}
		const boost::filesystem::path link( std::string( buffer, length ) );
		target = link.is_absolute() ? link.string() : ( boost::filesystem::path( target ).parent_path() / link ).string();
	}
	return std::string();
}

} // namespace

// Never leaves the file half written: the text goes to a new file in the same directory, which is
// flushed to disk and then renamed over the old one. An existing file keeps
// its permissions; one that may not be written, or is not a regular file, is
// refused as it would be by opening it for writing. A symbolic link is
// written through, to the file it names.
void Korvel::Detail::writeFile( const std::string &fileName, const std::string &text )
{
	const std::string cannotOpen = "Unable to open file " + quoted( fileName );
	const std::string cannotWrite = "Failed to write to " + quoted( fileName );

	const std::string target = holdsNul( fileName ) ? std::string() : linkTarget( fileName );
	if( target.empty() )
	{
		throw IOException( cannotOpen );
	}

	bool existing = false;
	struct stat status;
	if( ::stat( target.c_str(), &status ) == 0 )
	{
		if( !S_ISREG( status.st_mode ) || ::access( target.c_str(), W_OK ) != 0 )
		{
			throw IOException( cannotOpen );
		}
		existing = true;
	}

	// A hidden name of bounded length, so that the temporary file can be
	// made wherever the file itself could. O_EXCL: it is always a new file
	// of our own, never something that was put in its place.
	const boost::filesystem::path targetPath( target );
	const std::string prefix = ( targetPath.parent_path() / ( "." + targetPath.filename().string().substr( 0, 200 ) ) ).string();
	static std::atomic<unsigned> g_counter( 0 );
	std::string temporaryName;
	int fd = -1;
	for( int attempt = 0; attempt < 100 && fd < 0; ++attempt )
	{
		temporaryName = prefix + "." + std::to_string( ::getpid() ) + "." + std::to_string( g_counter++ );
		fd = ::open( temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
		if( fd < 0 && errno != EEXIST )
		{
			break;
		}
	}
	if( fd < 0 )
	{
		throw IOException( cannotOpen );
	}

	FileDescriptor file( fd );
	if( existing )
	{
		// The access bits only: set-user-id and set-group-id must not pass
		// to a file that now belongs to whoever saved it.
		::fchmod( fd, status.st_mode & 0777 );
	}

	const bool written = writeAll( fd, text ) && ::fsync( fd ) == 0 && file.close();
	if( !written || ::rename( temporaryName.c_str(), target.c_str() ) != 0 )
	{
		file.close();
		::unlink( temporaryName.c_str() );
		throw IOException( cannotWrite );
	}

	// The new name lives in the folder: until the folder is flushed too, a
	// crash could leave the old file in its place, or none.
	const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string( "." );
	FileDescriptor directory( ::open( folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC ) );
	if( directory.get() < 0 || ::fsync( directory.get() ) != 0 || !directory.close() )
	{
		throw IOException( cannotWrite );
	}
}
