import type { ReactNode } from 'react'
import { BrandLogo } from './BrandLogo'
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from './Card'

// The full-window frame of the start-up setup screens.
export function SetupFrame({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="fullscreen-center setup-screen">
      <BrandLogo withArt />
      <Card className="setup-card">
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          <CardDescription>{description}</CardDescription>
        </CardHeader>
        <CardContent>{children}</CardContent>
      </Card>
    </div>
  )
}
