/** Slot of the cloud endpoint switch, mounted outside the router (also during the start screen).
 *  It shows nothing until the cloud endpoint switch is built. */
export function ApiEndpointBadge() {
  return null;
}
